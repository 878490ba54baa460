/*
 * Turns incoming, outgoing and rule logs into single text lines and hands each to OnLogMsg, which
 * the subclass supplies. The type and project arguments are not used for the line.
 */
#include "engine/LogListener.h"

#include "base/UString.h"

namespace {

// Built at load; a translation must keep the conversions (UString::ResourceString).
const std::string kInFormat = UString::ResourceString("IN   %02d.%02d: %s");
const std::string kOutFormat = UString::ResourceString("OUT  %02d.%02d: %s");
const std::string kRuleFormat = UString::ResourceString("RULE %02d.%02d:%d: %s");

}  // namespace

void TDefaultLogListener::OnLogInAction(const std::string& text, TTransType /*type*/,
                                        TPresetHandler* /*project*/, int presetIndex,
                                        int translatorIndex) {
  // The text goes in as an argument, never as the format, so a '%' inside it is printed as it is.
  OnLogMsg(Format(kInFormat.c_str(), presetIndex, translatorIndex, text.c_str()));
}

void TDefaultLogListener::OnLogOutAction(const std::string& text, TTransType /*type*/,
                                         TPresetHandler* /*project*/, int presetIndex,
                                         int translatorIndex) {
  OnLogMsg(Format(kOutFormat.c_str(), presetIndex, translatorIndex, text.c_str()));
}

void TDefaultLogListener::OnLogRule(const std::string& text, TPresetHandler* /*project*/,
                                    int presetIndex, int translatorIndex, int ruleNumber) {
  // Only the rule number is shifted to count from 1: preset 0, translator 4, rule 0 gives "RULE
  // 00.04:1: " and the text.
  OnLogMsg(Format(kRuleFormat.c_str(), presetIndex, translatorIndex, ruleNumber + 1, text.c_str()));
}
