// An empty program each host module is linked into whole, with only the
// modules below it: a call from the module into a module above it leaves an
// undefined symbol and fails this link.
int main() {
  return 0;
}
