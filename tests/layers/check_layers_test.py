#!/usr/bin/env python3
"""The include check finds what it is meant to find, on a small tree of its own."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

TABLE = """# name folder layer uses
low low 1
high high 2 low peer_a
peer_a peer/a 2 low peer_b
peer_b peer/b 2 low peer_a
"""


class CheckLayersTest(unittest.TestCase):
    def tree(self, files):
        root = tempfile.mkdtemp()
        self.addCleanup(lambda: __import__("shutil").rmtree(root))
        with open(os.path.join(root, "table.txt"), "w") as f:
            f.write(TABLE)
        for path, text in files.items():
            full = os.path.join(root, "src", path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        return check_layers.check(os.path.join(root, "table.txt"), os.path.join(root, "src"))

    def test_includes_down_the_layers_pass(self):
        problems = self.tree({
            "low/a.h": '#include "low/b.h"\n#include <QString>\n#include "local.h"\n',
            "high/c.cpp": '#include "high/c.h"\n#include "low/a.h"\n#include "peer/a/x.h"\n',
            "peer/a/x.h": '#include "low/a.h"\n',
        })
        self.assertEqual([], problems)

    def test_faults_are_named_with_file_and_include(self):
        problems = self.tree({
            # upward: a layer-1 folder includes a layer-2 one
            "low/a.h": '#pragma once\n#include "high/c.h"\n',
            # a use the module does not list (high lists low and peer_a only)
            "high/c.cpp": '#include "peer/b/y.h"\n',
            # a circle within one layer
            "peer/a/x.h": '#include "peer/b/y.h"\n',
            "peer/b/y.h": '#include "peer/a/x.h"\n',
            # a folder the table does not know
            "stray/z.cpp": "\n",
        })
        text = "\n".join(problems)
        self.assertIn('src/low/a.h:2: #include "high/c.h": high (layer 2) sits above low (layer 1)', text)
        self.assertIn('src/high/c.cpp:1: #include "peer/b/y.h": high does not list peer_b', text)
        self.assertIn("circle: peer_a -> peer_b -> peer_a", text)
        self.assertIn('src/peer/a/x.h:1: #include "peer/b/y.h"', text)
        self.assertIn("src/stray/z.cpp: the folder is in no module", text)
        self.assertEqual(4, len(problems), text)


if __name__ == "__main__":
    unittest.main()
