/*
 * Pins down how message boxes are answered and recorded when a program answers them instead of a
 * person. A table runs type flags through DefaultMessageBoxAnswer, and the other tests make real
 * MessageBox calls and read the outcome from the return value and the log. Those calls sit inside
 * kernel::RunAsTask because the script and the log belong to the calling task, so each such test
 * starts with no script and an empty log.
 */
#include "platform/user/msgbox.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/task.h"

namespace {

struct DefaultCase {
  UINT type;
  int answer;
};

class DefaultAnswer : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(DefaultAnswer, IsTheDefaultButton) {
  EXPECT_EQ(user::DefaultMessageBoxAnswer(GetParam().type), GetParam().answer);
}

// The default button counts from the left: MB_YESNOCANCEL with MB_DEFBUTTON3 picks the third of
// Yes, No and Cancel, hence IDCANCEL. Icon and modality flags must not change the answer.
INSTANTIATE_TEST_SUITE_P(
    Types, DefaultAnswer,
    ::testing::Values(DefaultCase{MB_OK, IDOK}, DefaultCase{MB_OKCANCEL, IDOK},
                      DefaultCase{MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
                      DefaultCase{MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
                      DefaultCase{MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
                      DefaultCase{MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION, IDNO},
                      DefaultCase{MB_RETRYCANCEL | MB_ICONHAND | MB_TASKMODAL, IDRETRY},
                      // A default button the box lacks falls back to the first.
                      DefaultCase{MB_YESNO | MB_DEFBUTTON3, IDYES},
                      DefaultCase{MB_OK | MB_DEFBUTTON2, IDOK},
                      // An unknown button set shows OK.
                      DefaultCase{0x000E, IDOK}));

TEST(MessageBoxTest, HeadlessBoxAnswersItsDefaultAndIsRecorded) {
  kernel::RunAsTask([] {
    EXPECT_EQ(MessageBox(nullptr, "Save changes?", "Notebook", MB_YESNOCANCEL | MB_DEFBUTTON2),
              IDNO);
    // Null text is logged as an empty string, and a null caption as "Error".
    EXPECT_EQ(MessageBox(nullptr, nullptr, nullptr, MB_OK), IDOK);
    const auto& log = user::MessageBoxLog();
    // A failed ASSERT leaves the lambda, so the indexing below needs this size check first.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].text, "Save changes?");
    EXPECT_EQ(log[0].caption, "Notebook");
    EXPECT_EQ(log[0].type, MB_YESNOCANCEL | MB_DEFBUTTON2);
    EXPECT_EQ(log[0].answer, IDNO);
    EXPECT_EQ(log[1].text, "");
    EXPECT_EQ(log[1].caption, "Error");
  });
}

TEST(MessageBoxTest, ScriptAnswersAndSeesEveryBox) {
  kernel::RunAsTask([] {
    std::string seen;
    user::SetMessageBoxScript([&](std::string_view text, std::string_view caption, UINT type) {
      // Copies the views into an owned string, so the check after the call does not depend on the
      // box's text still existing.
      seen = std::string(caption) + "|" + std::string(text);
      // The mask drops MB_SYSTEMMODAL, without which the comparison would fail. IDCANCEL differs
      // from the default, IDRETRY, so the result proves that the script was asked.
      return (type & MB_TYPEMASK) == MB_RETRYCANCEL ? IDCANCEL : IDOK;
    });
    const HWND owner = HandleFrom<HWND>(0x1234);
    EXPECT_EQ(MessageBox(owner, "Out\x85", "Cap", MB_RETRYCANCEL | MB_SYSTEMMODAL), IDCANCEL);
    EXPECT_EQ(seen, "Cap|Out\x85");  // the box's text as it stands, Windows-1252
    ASSERT_EQ(user::MessageBoxLog().size(), 1u);
    EXPECT_EQ(user::MessageBoxLog()[0].owner, owner);
    EXPECT_EQ(user::MessageBoxLog()[0].answer, IDCANCEL);

    // A null script brings the default answer back, here the first button.
    user::SetMessageBoxScript(nullptr);
    EXPECT_EQ(MessageBox(nullptr, "x", "y", MB_RETRYCANCEL), IDRETRY);
    user::ClearMessageBoxLog();
    EXPECT_TRUE(user::MessageBoxLog().empty());
  });
}

TEST(MessageBoxTest, ScriptAndLogBelongToTheTask) {
  kernel::RunAsTask([] {
    user::SetMessageBoxScript([](std::string_view, std::string_view, UINT) { return IDCANCEL; });
    MessageBox(nullptr, "first task", "", MB_OKCANCEL);
    // The nested task has no script, so the box type that the outer script answers with IDCANCEL
    // gives IDOK here.
    kernel::RunAsTask([] {
      EXPECT_TRUE(user::MessageBoxLog().empty());
      EXPECT_EQ(MessageBox(nullptr, "second task", "", MB_OKCANCEL), IDOK);
    });
    ASSERT_EQ(user::MessageBoxLog().size(), 1u);
    EXPECT_EQ(user::MessageBoxLog()[0].text, "first task");
  });
}

}  // namespace
