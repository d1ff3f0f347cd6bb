// The compiler end to end on small scripts: functions, members, loops, operators and calls.
#include "tests/modules/qzscript/qzscript_compiler_test_support.h"

#include <gtest/gtest.h>

namespace {
using namespace qzscript_compiler_test;

class QZScriptCompilerBasics : public QZScriptCompilerTestBase {};

TEST_F(QZScriptCompilerBasics, RunsAFunction) {
	EXPECT_EQ(run_function("extends RefCounted\nfunc f(a: int, b: int) -> int:\n\treturn a * b + 1\n", "f", { 6, 7 }), Variant(43));
}
} // namespace
