#pragma once

#include <QWidget>

class QCheckBox;
class QPushButton;
class TermsAcceptance;
namespace Defaults {
class UserDefaults;
}

/// The terms-of-use window: the terms in short, the warranty clause, two checkboxes, "Quit" and "Accept".
/// Closing it in any other way than "Accept" quits the app.
class TermsView : public QWidget {
    Q_OBJECT
public:
    /// `defaults` holds "onboardingCompleted".
    TermsView(TermsAcceptance& terms, Defaults::UserDefaults& defaults, QWidget* parent = nullptr);

    /// Records the acceptance, opens the welcome window when onboarding was never finished, closes this window.
    void accept();

Q_SIGNALS:
    void openOnboardingRequested();
    void quitRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TermsAcceptance& m_terms;
    Defaults::UserDefaults& m_defaults;
    QCheckBox* m_acceptsTerms;
    QCheckBox* m_approvesLiability;
    QPushButton* m_accept;
};
