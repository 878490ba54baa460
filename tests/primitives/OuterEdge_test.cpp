// The outer-edge catch: what reaches the report and what it returns. That a
// thread cancellation passes through it is shown in YThread_test.cpp.
#include "primitives/OuterEdge.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// An exception class of a layer above, which this header cannot know.
class LibraryError : public std::exception {
 public:
  explicit LibraryError(const char* text) : text_(text) {}
  const char* what() const noexcept override { return text_; }

 private:
  const char* text_;
};

}  // namespace

TEST(OuterEdge, ABodyThatThrowsIsReportedWithItsTextAndNothingLeaves) {
  struct Case {
    const char* name;
    std::function<void()> body;
    bool returned;
    std::vector<std::string> reports;
  };
  const Case cases[] = {
      {"returns", [] {}, true, {}},
      {"library exception", [] { throw LibraryError("bad project"); }, false, {"bad project"}},
      {"standard exception", [] { throw std::out_of_range("index 7"); }, false, {"index 7"}},
      {"anything else", [] { throw 42; }, false, {"unknown exception"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> reports;
    const bool returned =
        runAtOuterEdge(c.body, [&](const char* text) { reports.emplace_back(text); });
    EXPECT_EQ(returned, c.returned);
    EXPECT_EQ(reports, c.reports);
  }
}

TEST(OuterEdge, AReportThatThrowsInTurnIsDropped) {
  int reports = 0;
  bool returned = true;
  EXPECT_NO_THROW(returned = runAtOuterEdge([] { throw LibraryError("first"); },
                                            [&](const char*) {
                                              ++reports;
                                              throw LibraryError("second");
                                            }));
  EXPECT_FALSE(returned);
  EXPECT_EQ(reports, 1);
}
