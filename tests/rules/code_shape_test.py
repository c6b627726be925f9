#!/usr/bin/env python3
"""scripts/check_code_shape.py over small trees, each breaking one shape or
holding a construct the function scanner must read right."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "..", "scripts", "check_code_shape.py")
sys.path.insert(0, os.path.dirname(os.path.abspath(SCRIPT)))
import check_code_shape as shape  # noqa: E402


def body(lines):
    return "".join(f"    x += {k};\n" for k in range(lines))


class FunctionScanner(unittest.TestCase):
    CASES = [
        # (name, source, expected (first, last) lines)
        ("free function and method", "int f()\n{\n    return 1;\n}\nint A::g() const { return 2; }\n",
         [(1, 4), (5, 5)]),
        ("constructor with brace initialisers",
         "A::A(int v)\n    : m_a{v}, m_b(std::vector<int>{1, 2})\n{\n    go();\n}\n", [(1, 5)]),
        ("class, namespace and enum hold functions, not are them",
         "namespace n {\nclass C {\npublic:\n    int f() { return 1; }\n    int m{0};\n};\n"
         "enum class E { a, b };\n}\n", [(4, 4)]),
        ("braces in comments, strings and raw strings are not code",
         "int f()\n{\n    // }\n    const char* s = \"}\";\n    auto r = R\"x(}})x\";\n    return '}';\n}\n",
         [(1, 7)]),
        ("a lambda counts inside its function", "void f()\n{\n    auto l = [] {\n        return 1;\n    };\n}\n",
         [(1, 6)]),
        ("an initialiser of a variable is no function", "const int table[] = {\n    1, 2,\n};\nstd::function<void()> cb{};\n", []),
        ("operators and trailing return types",
         "bool operator==(const A& a, const A& b)\n{\n    return a.v == b.v;\n}\nauto f() -> int\n{\n    return 1;\n}\n",
         [(1, 4), (5, 8)]),
        ("a template's signature starts at template",
         "template <typename T>\nT twice(T v)\n{\n    return v + v;\n}\n", [(1, 5)]),
        ("preprocessor lines and digit separators", "#define OPEN {\nint f()\n{\n    return 1'000;\n}\n", [(2, 5)]),
    ]

    def test_finds_each_function_from_signature_to_closing_brace(self):
        for name, source, expected in self.CASES:
            with self.subTest(name):
                self.assertEqual(shape.functions_in(source), expected)


class Tree(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name

    def tearDown(self):
        self.dir.cleanup()

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(textwrap.dedent(text))

    def check(self, only):
        run = subprocess.run([sys.executable, SCRIPT, self.root, "--only", only], capture_output=True, text=True)
        return run.returncode, run.stdout.splitlines()


class FunctionLength(Tree):
    def test_a_function_past_the_limit_is_named_with_its_line(self):
        self.write("Engine/common/Long.cpp", "int ok()\n{\n" + body(117) + "}\n\nint tooLong()\n{\n" + body(118) + "}\n")
        code, lines = self.check("functions")
        self.assertEqual(code, 1)
        self.assertEqual(len(lines), 1)
        self.assertTrue(lines[0].startswith("Engine/common/Long.cpp:122: a function of 121 lines"), lines[0])

    def test_tests_are_not_product_code(self):
        self.write("tests/Engine/Long_test.cpp", "int tooLong()\n{\n" + body(200) + "}\n")
        self.assertEqual(self.check("functions"), (0, []))


class GenerationCopies(Tree):
    SHARED = "".join(f"    step{k}(TRV_NAME);\n" for k in range(7))

    def test_a_run_of_seven_shared_lines_is_found_across_the_generations_files(self):
        self.write("Engine/common/CThingTRV.cpp", "void CThingTRV::Run()\n{\n" + self.SHARED + "}\n")
        # The counterpart's extra file is part of the newer class; blank lines
        # and indentation do not hide a copy.
        self.write("Engine/common/CThingTRV10Extra.cpp",
                   "void CThingTRV10::Run()\n{\n\n" + self.SHARED.replace("    ", "  ") + "}\n")
        code, lines = self.check("copies")
        self.assertEqual(code, 1)
        self.assertEqual(lines, ["Engine/common/CThingTRV.cpp:1: 10 lines shared with "
                                 "Engine/common/CThingTRV10Extra.cpp:1 (at most 6)"])

    def test_six_shared_lines_and_unrelated_classes_pass(self):
        six = "".join(f"    step{k}();\n" for k in range(6))
        self.write("Engine/common/CThingTRV.cpp", "void a()\n" + six)
        self.write("Engine/common/CThingTRV10.cpp", "void b()\n" + six)
        self.write("Engine/common/COtherTRV10.cpp", "void CThingTRV::Run()\n{\n" + self.SHARED + "}\n")
        self.assertEqual(self.check("copies"), (0, []))


class BaseCopies(Tree):
    """A generation's class against the classes it derives from, found by
    inheritance wherever their files are."""
    SHARED = GenerationCopies.SHARED

    def write_base(self):
        # The base's declaration and its members live in files of other names.
        self.write("Engine/common/CThing.h", """\
            class LUMORA_EXPORT CThing : public CThreadMac {
            public:
                virtual int Send(bool changed);
            };
            class CThingNetwork : public CThing {};
            """)
        self.write("Engine/common/CThingCapture.cpp",
                   "int CThing::Send(bool changed)\n{\n" + self.SHARED + "    return 0;\n}\n")

    def test_a_copy_of_a_base_member_in_a_generation_class_is_found_also_through_an_intermediate_base(self):
        self.write_base()
        self.write("Engine/common/CThingTRV.h", "class CThingTRV final : public CThing {\n    int Send(bool) override;\n};\n")
        self.write("Engine/common/CThingTRV.cpp",
                   "int CThingTRV::Send(bool resized)\n{\n    mark();\n" + self.SHARED + "}\n")
        self.write("Engine/common/CThingTRV10.h",
                   "class CThingTRV10 : public CThingNetwork, private IOwner<CThingTRV10, int> {};\n")
        self.write("Engine/common/CThingTRV10Send.cpp",
                   "int CThingTRV10::Send(bool)\n{\n" + self.SHARED.replace("    ", "\t") + "}\n")
        code, lines = self.check("copies")
        self.assertEqual(code, 1)
        # The two generations' files still meet each other as before.
        self.assertEqual(sorted(lines), [
            "Engine/common/CThingTRV.cpp:4: 7 lines shared with Engine/common/CThingCapture.cpp:3 (at most 6)",
            "Engine/common/CThingTRV.cpp:4: 8 lines shared with Engine/common/CThingTRV10Send.cpp:3 (at most 6)",
            "Engine/common/CThingTRV10Send.cpp:2: 8 lines shared with Engine/common/CThingCapture.cpp:2 (at most 6)",
        ])

    def test_shared_code_written_once_and_classes_that_do_not_derive_pass(self):
        self.write_base()
        # The generation calls the base's shared step; a class that merely
        # holds the same lines derives from nothing of the base.
        self.write("Engine/common/CThingTRV.h", "class CThingTRV : public CThing {};\n")
        self.write("Engine/common/CThingTRV.cpp", "int CThingTRV::Send(bool)\n{\n    return CThing::Send(true);\n}\n")
        self.write("Engine/common/CStrangerTRV.h", "class CStrangerTRV : public CStranger {};\n")
        self.write("Engine/common/CStrangerTRV.cpp",
                   "int CStrangerTRV::Send(bool changed)\n{\n" + self.SHARED + "    return 0;\n}\n")
        self.assertEqual(self.check("copies"), (0, []))


class StatusNames(Tree):
    def test_a_status_set_or_compared_by_number_is_found_and_clearing_a_record_is_not(self):
        self.write("Engine/common/CServer.cpp", """\
            void f()
            {
                if (GetTRV10ConnectStatus() == TRV10STATUS_SESSION) go();
                if (m_pOwner->GetTRV10ConnectStatus() != 3) stop();
                SetTRV10ConnectStatus(5);
                // GetTRV10ConnectStatus() == 4 in a comment is no code
                if (p->GetClientResolutionStatus() == ClientResolutionStatus::kApplied) go();
                if (p->GetClientResolutionStatus() != 6) stop();
                m_nDeliveryStatus = kDeliveryStateNone;
                m_nDeliveryStatus = 3;
                record->m_nFwdStatus = 0;
            }
            """)
        code, lines = self.check("status")
        self.assertEqual(code, 1)
        self.assertEqual([line.split(": ")[0] for line in lines],
                         ["Engine/common/CServer.cpp:4", "Engine/common/CServer.cpp:5",
                          "Engine/common/CServer.cpp:8", "Engine/common/CServer.cpp:10"])


if __name__ == "__main__":
    unittest.main()
