"""The entry point the generator tests share.

Each test script takes the generator's path from --kolt-gen (ctest passes it), keeps it in its
module-level KOLT_GEN and hands the remaining arguments to unittest.
"""
import argparse
import os
import sys
import unittest


def run(test_module_globals):
    ap = argparse.ArgumentParser()
    ap.add_argument("--kolt-gen", required=True)
    args, rest = ap.parse_known_args()
    test_module_globals["KOLT_GEN"] = os.path.abspath(args.kolt_gen)
    unittest.main(argv=[sys.argv[0]] + rest)
