// The probes dialog: the list, the details, the scheme's default port, adding from the menu, removing, and
// the validation (HEAD with a text, duplicates, a path with a blank).
#include "gui/host_checks.h"

#include "core/host_check.h"
#include "tests/gui/dialog_fixture.h"
#include "tests/support/display.h"
#include "tests/support/x_client.h"
#include "treeview/string_tree.h"
#include "treeview/wx/tree_window.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/settings.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace {

// The tests script a modal dialog. RunInModal takes the script first, then HostChecksDialog blocks
// while the script finds the dialog with WaitForDialog, drives its controls and copies what it
// sees into locals of the test. Those locals are compared once the dialog has returned, and they
// must be declared before the script because it captures them by reference. A failed ASSERT inside
// a script leaves only the script, so the checks after the dialog still run.
class THostChecksTest : public TDialogTest {
 protected:
  // The reference points into the tree window of the open dialog, so it may be used only while the
  // script runs; the tests copy texts and indexes out of it.
  static TArborixBaseTree& Tree(wxWindow* Dlg) { return Child<TArborixTreeWindow>(Dlg, "stChecks")->Tree(); }
  // The index of the focused row, -1 for none.
  static int FocusedRow(wxWindow* Dlg) {
    // A null node means that no row has the focus. It is mapped to -1 so that it can't be confused
    // with row 0.
    const PArborixNode n = Tree(Dlg).FocusedNode();
    return n ? static_cast<int>(n->Index) : -1;
  }
  static std::vector<std::string> Rows(wxWindow* Dlg) {
    std::vector<std::string> rows;
    // The cast is unchecked: it holds only as long as stChecks contains a string tree, whose
    // GetText the loop needs.
    auto& tree = static_cast<TArborixStringTree&>(Tree(Dlg));
    // Each row becomes its first two columns joined by a blank, so "TCP" and "h:22" read as "TCP
    // h:22".
    for (PArborixNode n = tree.GetFirst(); n; n = tree.GetNext(n))
      rows.push_back(tree.GetText(n, 0) + " " + tree.GetText(n, 1));
    return rows;
  }
  void ClickRow(wxWindow* Dlg, int Index) {
    TArborixBaseTree& tree = Tree(Dlg);
    PArborixNode n = tree.GetFirst();
    // Index 0 takes no step and index 1 takes one. An index past the end leaves n null, which the
    // assertion reports before the rectangle is asked for.
    for (int i = 0; n && i < Index; ++i) n = tree.GetNext(n);
    ASSERT_NE(n, nullptr);
    // The click goes 20 pixels right of the cell's left edge and to half its height: a row from 18
    // to 36 is hit at y 27. The pump afterwards lets the dialog handle the click before the caller
    // reads the focus or the details.
    const TRect r = tree.GetDisplayRect(n, 0, false);
    S().Click(Child<TArborixTreeWindow>(Dlg, "stChecks"), r.Left + 20, (r.Top + r.Bottom) / 2);
    S().Pump(30);
  }
  // The user picks an item of a drop-down list.
  void Choose(wxWindow* Dlg, const char* Name, int Item) {
    auto* c = Child<wxChoice>(Dlg, Name);
    // SetSelection changes the control without sending an event, so the choice event is built by
    // hand. Without it the dialog's handler would not run and a new scheme would leave the port
    // alone.
    c->SetSelection(Item);
    wxCommandEvent e(wxEVT_CHOICE, c->GetId());
    e.SetEventObject(c);
    e.SetInt(Item);
    c->GetEventHandler()->ProcessEvent(e);
    S().Pump(10);
  }
};

// The order of the list is the order of the rows. Nothing is filtered here, so a test can pass the
// same kind and port twice to set up a duplicate.
THostChecks Probes(std::initializer_list<std::pair<TCheckKind, int>> List) {
  THostChecks checks;
  for (const auto& [kind, port] : List) checks.Add(kind)->Port = port;
  return checks;
}

}  // namespace

TEST_F(THostChecksTest, ListsTheProbesAndShowsTheFirst) {
  THostChecks checks = Probes({{ckHttp, 8080}, {ckTcp, 22}});
  checks.Items[0]->Scheme = csHttps;
  checks.Items[0]->Path = "/health";
  checks.Interval = 45;
  std::string caption;
  std::vector<std::string> rows;
  // FocusedRow gives -1 or an index, so -2 surviving to the end shows that the script did not get
  // that far.
  int focused = -2;
  std::string detail;
  RunInModal([&] {
    wxWindow* dlg = WaitForDialog("fmHostChecks");
    ASSERT_NE(dlg, nullptr);
    caption = dlg->GetLabel().utf8_string();
    rows = Rows(dlg);
    focused = FocusedRow(dlg);
    detail = Child<wxStaticBox>(dlg, "gbDetail")->GetLabel().utf8_string();
    EXPECT_EQ(Child<wxTextCtrl>(dlg, "lePath")->GetValue(), "/health");
    EXPECT_EQ(Child<wxSpinCtrl>(dlg, "seHttpPort")->GetValue(), 8080);
    EXPECT_EQ(Child<wxSpinCtrl>(dlg, "seInterval")->GetValue(), 45);
    EXPECT_TRUE(Child<wxWindow>(dlg, "pnHttp")->IsShown());
    EXPECT_FALSE(Child<wxWindow>(dlg, "pnTcp")->IsShown());
    ClickRow(dlg, 1);
    EXPECT_EQ(FocusedRow(dlg), 1);
    EXPECT_EQ(Child<wxStaticBox>(dlg, "gbDetail")->GetLabel(), "TCP port");
    EXPECT_TRUE(Child<wxWindow>(dlg, "pnTcp")->IsShown());
    EXPECT_EQ(Child<wxSpinCtrl>(dlg, "seTcpPort")->GetValue(), 22);
  });
  // The script ends without pressing OK, and the dialog must then return false.
  EXPECT_FALSE(HostChecksDialog(nullptr, checks, "2001:db8::1"));
  EXPECT_EQ(caption, "Probes - 2001:db8::1");
  // An IPv6 address is bracketed where a port or a URL follows it, but it stands bare in the
  // caption.
  EXPECT_EQ(rows,
            (std::vector<std::string>{"HTTPS https://[2001:db8::1]:8080/health", "TCP [2001:db8::1]:22"}));
  EXPECT_EQ(focused, 0);
  EXPECT_EQ(detail, "HTTP/S");
}

TEST_F(THostChecksTest, WithoutProbesTheListSaysSoAndTheDetailIsOff) {
  THostChecks checks;
  // Both flags start as true, the opposite of what is expected, so a script that stops early can't
  // pass the test.
  bool detailEnabled = true, removeEnabled = true;
  std::string empty;
  RunInModal([&] {
    wxWindow* dlg = WaitForDialog("fmHostChecks");
    ASSERT_NE(dlg, nullptr);
    detailEnabled = Child<wxStaticBox>(dlg, "gbDetail")->IsEnabled();
    removeEnabled = Child<wxButton>(dlg, "btRemove")->IsEnabled();
    empty = Tree(dlg).EmptyListMessage();
  });
  HostChecksDialog(nullptr, checks, "");
  EXPECT_FALSE(detailEnabled);
  EXPECT_FALSE(removeEnabled);
  EXPECT_EQ(empty, "Add an optional TCP or HTTP/S probe to test this host");
}

TEST_F(THostChecksTest, TheColumnsFillTheListLessOneScrollBarAndFollowItsWidth) {
  THostChecks checks = Probes({{ckTcp, 22}});
  bool filled = false, refilled = false;
  std::string widths;
  RunInModal([&] {
    wxWindow* dlg = WaitForDialog("fmHostChecks");
    ASSERT_NE(dlg, nullptr);
    auto* window = Child<TArborixTreeWindow>(dlg, "stChecks");
    TArborixColumns& columns = Tree(dlg).Header().Columns();
    const int bar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, window);
    // Adds up the visible columns only. It also rewrites the message on every call, so after a
    // timeout the failure shows the numbers of the last attempt.
    auto fills = [&] {
      int sum = 0;
      for (TColumnIndex c = 0; c < columns.Count(); ++c)
        if (columns[c]->Visible()) sum += columns[c]->Width();
      widths = std::to_string(sum) + " of " + std::to_string(window->GetClientSize().GetWidth()) + " less " +
               std::to_string(bar);
      // With a client width of 400 and a bar of 15 the columns must add up to exactly 385. The
      // check for a positive width keeps a window that has no size yet from counting as filled.
      return window->GetClientSize().GetWidth() > 0 && sum == window->GetClientSize().GetWidth() - bar;
    };
    filled = S().WaitUntil(fills);
    // A wider dialog: the list and its columns follow.
    const wxSize size = dlg->GetSize();
    dlg->SetSize(size.x + 120, size.y);
    refilled = S().WaitUntil([&] { return window->GetClientSize().GetWidth() > 0 && fills(); });
  });
  HostChecksDialog(nullptr, checks, "");
  EXPECT_TRUE(filled) << widths;
  EXPECT_TRUE(refilled) << widths;
}

TEST_F(THostChecksTest, HttpsTakesItsDefaultPortOnlyFromTheDefault) {
  // The first probe has HTTP's default port and the second a port of its own. Switching to HTTPS
  // must turn 80 into 443 but leave 8080 as the user set it.
  THostChecks checks = Probes({{ckHttp, 80}, {ckHttp, 8080}});
  std::vector<int> ports;
  RunInModal([&] {
    wxWindow* dlg = WaitForDialog("fmHostChecks");
    ASSERT_NE(dlg, nullptr);
    Choose(dlg, "cmbScheme", 1);
    ports.push_back(Child<wxSpinCtrl>(dlg, "seHttpPort")->GetValue());
    ClickRow(dlg, 1);
    Choose(dlg, "cmbScheme", 1);
    ports.push_back(Child<wxSpinCtrl>(dlg, "seHttpPort")->GetValue());
    // Back to HTTP: 443 was HTTPS's default, so the port follows again.
    ClickRow(dlg, 0);
    Choose(dlg, "cmbScheme", 0);
    ports.push_back(Child<wxSpinCtrl>(dlg, "seHttpPort")->GetValue());
    // The last switch leaves the first probe on HTTPS, so the values handed back must be HTTPS and
    // 443 although the port went 80, 443, 80, 443.
    Choose(dlg, "cmbScheme", 1);
    ClickControl(Child<wxButton>(dlg, "btOK"));
  });
  ASSERT_TRUE(HostChecksDialog(nullptr, checks, "web"));
  EXPECT_EQ(ports, (std::vector<int>{443, 8080, 80}));
  EXPECT_EQ(checks.Items[0]->Scheme, csHttps);
  EXPECT_EQ(checks.Items[0]->Port, 443);
  EXPECT_EQ(checks.Items[1]->Scheme, csHttps);
  EXPECT_EQ(checks.Items[1]->Port, 8080);
}

TEST_F(THostChecksTest, ADuplicateIsRefusedWithTheSecondRowSelected) {
  THostChecks checks = Probes({{ckTcp, 80}, {ckTcp, 22}, {ckTcp, 80}});
  // The answerer has to exist before OK is clicked, because the error box opens while the dialog
  // is still running and must be closed for the script to go on.
  TBoxAnswerer boxes;
  int focused = -1;
  bool open = false;
  RunInModal([&] {
    wxWindow* dlg = WaitForDialog("fmHostChecks");
    ASSERT_NE(dlg, nullptr);
    ClickControl(Child<wxButton>(dlg, "btOK"));
    ASSERT_TRUE(boxes.WaitForBoxes(1));
    S().Pump(30);
    // Rows 0 and 2 both hold TCP port 80. The focus must land on 2, the repetition, and not on the
    // first of the pair.
    focused = FocusedRow(dlg);
    open = ModalOpen("fmHostChecks");
    // Another port makes it pass.
    TypeInto(Child<wxSpinCtrl>(dlg, "seTcpPort"), "8080");
    // The focus is on row 2, so the port typed above belongs to that probe. With ports 80, 22 and
    // 8080 the second OK passes without another box, which is why exactly one is expected.
    ClickControl(Child<wxButton>(dlg, "btOK"));
  });
  ASSERT_TRUE(HostChecksDialog(nullptr, checks, "h"));
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].Text, "Duplicate probe.");
  EXPECT_EQ(boxes.Boxes()[0].Title, "Validation Error");
  EXPECT_EQ(boxes.Boxes()[0].Icon, "error");
  EXPECT_EQ(focused, 2);
  EXPECT_TRUE(open);
  ASSERT_EQ(checks.Count(), 3);
  EXPECT_EQ(checks.Items[2]->Port, 8080);
}

TEST_F(THostChecksTest, HeadWithAResponseTextIsRefused) {
  THostChecks checks = Probes({{ckTcp, 22}, {ckHttp, 80}});
  // An answer to HEAD carries no body, so there would be no text to search. The method is set on
  // the probe beforehand and only the text is typed in the dialog.
  checks.Items[1]->Method = cmHead;
  TBoxAnswerer boxes;
  int focused = -1;
  RunInModal([&] {
    wxWindow* dlg = WaitForDialog("fmHostChecks");
    ASSERT_NE(dlg, nullptr);
    // The detail fields edit the focused probe. Without this click the dialog would still show the
    // TCP probe in row 0.
    ClickRow(dlg, 1);
    TypeInto(Child<wxTextCtrl>(dlg, "leContains"), "ok");
    ClickControl(Child<wxButton>(dlg, "btOK"));
    ASSERT_TRUE(boxes.WaitForBoxes(1));
    focused = FocusedRow(dlg);
  });
  EXPECT_FALSE(HostChecksDialog(nullptr, checks, "h"));
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].Text, "Response text needs GET.");
  EXPECT_EQ(focused, 1);
  EXPECT_EQ(checks.Items[1]->Contains, "");  // Cancel: the caller's probes are untouched
}

TEST_F(THostChecksTest, APathWithABlankOrControlCharacterIsRefused) {
  // The last path matters most: a line break would end the HTTP request line, and the rest would
  // be read as a header of its own.
  for (const char* path : {"/a b", "/a\tb", "/a\r\nX-Injected: 1"}) {
    SCOPED_TRACE(path);
    THostChecks checks = Probes({{ckHttp, 80}});
    TBoxAnswerer boxes;
    std::string typed = path;
    RunInModal([&] {
      wxWindow* dlg = WaitForDialog("fmHostChecks");
      ASSERT_NE(dlg, nullptr);
      auto* edit = Child<wxTextCtrl>(dlg, "lePath");
      // Tab and line breaks are keys with their own meaning in a dialog, so they can't be typed
      // into the field. Such texts are set directly instead.
      if (typed.find_first_of("\t\r\n") == std::string::npos)
        TypeInto(edit, typed);
      else
        edit->SetValue(wxString::FromUTF8(typed));  // pasted
      ClickControl(Child<wxButton>(dlg, "btOK"));
      ASSERT_TRUE(boxes.WaitForBoxes(1));
      TypeInto(edit, "/a%20b");
      ClickControl(Child<wxButton>(dlg, "btOK"));
    });
    ASSERT_TRUE(HostChecksDialog(nullptr, checks, "h"));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Text, "The path cannot contain blanks or control characters.");
    EXPECT_EQ(checks.Items[0]->Path, "/a%20b");
  }
}

TEST_F(THostChecksTest, AddFromTheMenuAndRemoveTheLastRow) {
  THostChecks checks = Probes({{ckTcp, 22}, {ckTcp, 23}});
  std::vector<std::string> afterAdd, afterRemove;
  int focusedAfterAdd = -1, focusedAfterRemove = -1;
  std::string focusAfterAdd;
  RunInModal([&] {
    wxWindow* dlg = WaitForDialog("fmHostChecks");
    ASSERT_NE(dlg, nullptr);
    // The menu runs its own loop: its keys come from a thread of their own.
    TXBackground picker([](TXClient& X) {
      // The click on btAdd does not return while the menu is open, so this thread must be running
      // before the click. It polls until a visible window of a menu type appears.
      const bool shown = PollUntil([&] {
        return X.FindWindow([&](TXWindow W) {
          const std::vector<std::string> t = X.AtomNames(W, "_NET_WM_WINDOW_TYPE");
          return X.Viewable(W) &&
                 (std::find(t.begin(), t.end(), "_NET_WM_WINDOW_TYPE_POPUP_MENU") != t.end() ||
                  std::find(t.begin(), t.end(), "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU") != t.end());
        }) != 0;
      });
      // If the menu never shows, no key is sent, since the keys would otherwise go to whatever has
      // the focus.
      if (!shown) return;
      // Two steps down reach the second item, HTTP, as the third row read later confirms.
      X.KeyTap("Down");
      X.KeyTap("Down");
      X.KeyTap("Return");
    });
    ClickControl(Child<wxButton>(dlg, "btAdd"));
    ASSERT_TRUE(S().WaitUntil([&] { return picker.Done(); }));
    // The result is not checked here: if the row is missing, the comparison of afterAdd fails and
    // prints the rows that were there.
    S().WaitUntil([&] { return Rows(dlg).size() == 3; });
    afterAdd = Rows(dlg);
    focusedAfterAdd = FocusedRow(dlg);
    if (wxWindow* f = wxWindow::FindFocus()) focusAfterAdd = f->GetName().utf8_string();
    // The new row, index 2 of 3, has the focus and is the one removed. The focus must move to
    // index 1, since index 2 no longer exists.
    ClickControl(Child<wxButton>(dlg, "btRemove"));
    afterRemove = Rows(dlg);
    focusedAfterRemove = FocusedRow(dlg);
    ClickControl(Child<wxButton>(dlg, "btOK"));
  });
  ASSERT_TRUE(HostChecksDialog(nullptr, checks, "h"));
  EXPECT_EQ(afterAdd, (std::vector<std::string>{"TCP h:22", "TCP h:23", "HTTP http://h/"}));
  EXPECT_EQ(focusedAfterAdd, 2);
  EXPECT_EQ(focusAfterAdd, "lePath");
  EXPECT_EQ(afterRemove, (std::vector<std::string>{"TCP h:22", "TCP h:23"}));
  EXPECT_EQ(focusedAfterRemove, 1);  // the new last row
  EXPECT_EQ(checks.Count(), 2);
}

TEST_F(THostChecksTest, OkHandsBackTheEditedProbesAndInterval) {
  THostChecks checks = Probes({{ckHttp, 80}});
  RunInModal([&] {
    wxWindow* dlg = WaitForDialog("fmHostChecks");
    ASSERT_NE(dlg, nullptr);
    TypeInto(Child<wxSpinCtrl>(dlg, "seInterval"), "120");
    TypeInto(Child<wxTextCtrl>(dlg, "lePath"), "/status?full=1");
    // Item 0 is GET. The response text typed below would be refused with HEAD.
    Choose(dlg, "cmbMethod", 0);
    TypeInto(Child<wxSpinCtrl>(dlg, "seStatus"), "204");
    TypeInto(Child<wxTextCtrl>(dlg, "leContains"), "ready");
    ClickControl(Child<wxButton>(dlg, "btOK"));
  });
  ASSERT_TRUE(HostChecksDialog(nullptr, checks, "h"));
  EXPECT_EQ(checks.Interval, 120);
  const THostCheck& c = *checks.Items[0];
  EXPECT_EQ(c.Path, "/status?full=1");
  EXPECT_EQ(c.ExpectedStatus, 204);
  EXPECT_EQ(c.Contains, "ready");
  EXPECT_EQ(c.Method, cmGet);
}
