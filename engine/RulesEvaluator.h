// The evaluator of rules: the arithmetic and comparisons of a rule and the
// jump limit. TTransStepMathEntry::Execute and TTransStepMath::Execute
// (declared in engine/TransStepMath.h) are defined in
// engine/RulesEvaluator.cpp.
//
// A run of a list starts at its first rule. A rule whose condition fails is
// passed over. A goto scans the whole list for label rules of its name
// (letter case ignored); each match counts one jump and the last match wins;
// past MaxStepMathJumps jumps in one run the rule log gets "Infinite Loop
// detected!" and the target is dropped. A goto without target logs "Error:
// Cannot find jump destination: \"<label>\"" and ends the run. Skip passes
// over one rule, skip 2 over two; execute ends the run with 0, noexecute
// with 1. The rule log (only while the rule-log flag of the translate
// parameters is on; no text is built otherwise) gets the condition,
// assignment and expression lines of every rule that acts and the action
// text of an unconditional jump, skip or exit; every line carries the rule
// number -1.
//
// Values are 32-bit two's-complement integers; nothing traps.
// Errors: nothing throws (log listeners aside); a missing target or the jump
// limit ends the run with 0, so the outgoing action still runs.
// Threads: runs on the thread that matches the event, under the project's
// read lock; locals belong to the event, globals are shared word by word.
#pragma once

#include <cstdint>

#include "engine/TransStepMath.h"

// More jumps than this in one run of a list end it.
inline constexpr int32_t MaxStepMathJumps = 100000;

// The value of an assignment (kind 0: first) or expression (kinds 1 to 7):
// sum, difference and product wrap (the low 32 bits); division truncates
// towards zero, gives 0 for a divisor 0 and -2147483648 for -2147483648 /
// -1; then bitwise or, and, exclusive or. Any other kind gives first.
int32_t StepMathCompute(TTransStepMathOp operation, int32_t first, int32_t second);

// The signed comparison of the comparator 0 to 5; any other value (6
// included) is false.
bool StepMathCompare(TTransStepMathComp comparator, int32_t left, int32_t right);
