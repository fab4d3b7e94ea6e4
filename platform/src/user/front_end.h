// The ways a person (or a test) answers a dialog, and the choice between them described in
// qvxwin/user.h: hook or script set in the process, script file, terminal, none.
#pragma once

#include <memory>

#include "dialog_session.h"

namespace qvx::user {

class DialogFrontEnd {
  public:
    virtual ~DialogFrontEnd() = default;

    // Before the dialog is created: false when this front end cannot show it, and then the
    // dialog fails with -1 without its procedure being called.
    virtual bool Prepare(const TemplateIdentity& identity) = 0;

    // After WM_INITDIALOG: lets the person answer until the dialog has ended or there is no
    // more input. Called also when the procedure ended the dialog during WM_INITDIALOG.
    virtual void Run(DialogSession& session) = 0;

    // After the dialog has ended, with what DialogBoxParamA returns.
    virtual void Finish(const DialogSession& session, INT_PTR result) {
        (void)session;
        (void)result;
    }
};

// The front end for the next dialog, null for none. Throws bad_alloc.
std::unique_ptr<DialogFrontEnd> ChooseFrontEnd();

// Front ends, for the choice.
std::unique_ptr<DialogFrontEnd> MakeTerminalFrontEnd();

}  // namespace qvx::user
