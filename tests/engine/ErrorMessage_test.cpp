/*
 * Checks how an error message travels from its sender through chained handlers to a root callback,
 * and how a handler for loading puts the preset and translator names in front of it. A recording
 * callback at the top of a chain keeps sender, type and text, and the tests compare these with
 * what was sent in at the bottom. The global handler is state shared by the whole process: tests
 * that install one set it back to null, and one test needs to find it null at its start.
 */
#include "engine/ErrorMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Message {
  void* sender;
  ErrorMessageType type;
  std::string text;
};

class RecordingCallback : public ErrorMessageCallback {
 public:
  // The text arrives by reference, so the stored message takes its own copy, which stays valid
  // after the call.
  void OnErrorMessage(void* sender, ErrorMessageType type, const std::string& text) override {
    messages.push_back({sender, type, text});
  }
  std::vector<Message> messages;
};

// Only the address of this object matters: it is a sender that is not null and can be recognized
// at the far end of a chain.
int senderObject;
void* const kSender = &senderObject;

TEST(ErrorMessage, ACascadedHandlerPassesMessagesOnUnchanged) {
  RecordingCallback root;
  TCascadedErrorMessageHandler handler(&root);
  handler.OnErrorMessage(kSender, 1, "broken");
  ASSERT_EQ(root.messages.size(), 1u);
  EXPECT_EQ(root.messages[0].sender, kSender);
  EXPECT_EQ(root.messages[0].type, 1);
  EXPECT_EQ(root.messages[0].text, "broken");
}

TEST(ErrorMessage, ErrorFmtFormatsForTheParent) {
  RecordingCallback root;
  TCascadedErrorMessageHandler handler(&root);
  // The pattern %04X turns 255 into four upper-case digits filled up with zeros, 00FF.
  handler.ErrorFmt(kSender, 3, "%s has %d errors (%04X)", "file", 2, 255);
  ASSERT_EQ(root.messages.size(), 1u);
  EXPECT_EQ(root.messages[0].sender, kSender);
  EXPECT_EQ(root.messages[0].type, 3);
  EXPECT_EQ(root.messages[0].text, "file has 2 errors (00FF)");
}

TEST(ErrorMessage, HandlersWithoutParentDropMessages) {
  // A null parent is allowed. The plain call, the formatting call and the loading handler must
  // each return without reaching for it.
  TCascadedErrorMessageHandler cascaded(nullptr);
  cascaded.OnErrorMessage(kSender, 0, "lost");
  cascaded.ErrorFmt(kSender, 0, "%s", "lost");
  TLoadingTransListErrorHandler loading(nullptr);
  loading.SetPresetName("p");
  loading.OnErrorMessage(kSender, 0, "lost");
  EXPECT_EQ(loading.getParent(), nullptr);
}

TEST(ErrorMessage, TheLoadingHandlerNamesThePresetAndTranslatorBeingRead) {
  RecordingCallback root;
  TLoadingTransListErrorHandler loading(&root);
  loading.SetPresetName("Main");
  loading.SetTranslatorName("Note 60");
  loading.OnErrorMessage(kSender, 1, "Incoming Action corrupt or not supported: Img1");

  // Only the translator changes here; the preset name set earlier stays in force for the second
  // message.
  loading.SetTranslatorName("Fader");
  loading.OnErrorMessage(nullptr, 0, "corrupt options: Dlay");

  ASSERT_EQ(root.messages.size(), 2u);
  EXPECT_EQ(root.messages[0].text,
            "Error while loading preset 'Main', Translator 'Note 60':\r\n"
            "    Incoming Action corrupt or not supported: Img1");
  EXPECT_EQ(root.messages[0].sender, kSender);
  EXPECT_EQ(root.messages[0].type, 1);
  EXPECT_EQ(root.messages[1].text,
            "Error while loading preset 'Main', Translator 'Fader':\r\n    corrupt options: Dlay");
  EXPECT_EQ(root.messages[1].sender, nullptr);
}

TEST(ErrorMessage, AChainAddsEachHandlersContextOnTheWayUp) {
  RecordingCallback root;
  TCascadedErrorMessageHandler middle(&root);
  TLoadingTransListErrorHandler loading(&middle);
  // An empty name is still printed, as a pair of quotes with nothing between them.
  loading.SetPresetName("");
  loading.SetTranslatorName("t");
  // A text holding a conversion is passed as data, not as a format.
  loading.OnErrorMessage(kSender, 2, "100%s done");
  ASSERT_EQ(root.messages.size(), 1u);
  EXPECT_EQ(root.messages[0].text,
            "Error while loading preset '', Translator 't':\r\n    100%s done");
  EXPECT_EQ(root.messages[0].type, 2);
}

TEST(ErrorMessage, TheGlobalHandlerGetsErrorsWithNullSenderAndTypeZero) {
  // Holds only if no earlier test in this process left a handler installed.
  EXPECT_EQ(GetGlobalErrorHandler(), nullptr);
  ErrorMessage("dropped while no handler is set");

  RecordingCallback handler;
  SetGlobalErrorHandler(&handler);
  EXPECT_EQ(GetGlobalErrorHandler(), &handler);
  ErrorMessage("message queue overflow");
  ASSERT_EQ(handler.messages.size(), 1u);
  EXPECT_EQ(handler.messages[0].sender, nullptr);
  EXPECT_EQ(handler.messages[0].type, 0);
  EXPECT_EQ(handler.messages[0].text, "message queue overflow");

  // The handler is a local object, so it must not stay installed after the test. The unchanged
  // count below shows that the next message no longer reaches it.
  SetGlobalErrorHandler(nullptr);
  ErrorMessage("dropped again");
  EXPECT_EQ(handler.messages.size(), 1u);
}

TEST(ErrorMessage, TheGlobalHandlerCanBeAChain) {
  RecordingCallback root;
  TCascadedErrorMessageHandler cascaded(&root);
  SetGlobalErrorHandler(&cascaded);
  ErrorMessage("x");
  // Removed before the checks, because a failing ASSERT_EQ returns at once and would leave the
  // global pointer on a dead local object.
  SetGlobalErrorHandler(nullptr);
  ASSERT_EQ(root.messages.size(), 1u);
  EXPECT_EQ(root.messages[0].text, "x");
}

}  // namespace
