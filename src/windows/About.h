#pragma once

#include <QDialog>

class QColor;
class QLabel;
class QPushButton;
class TSecretPanel;

// The contrast ratio of two colours, as WCAG 2 defines it: from 1 (the same) to 21 (black and
// white).
double ContrastRatio(const QColor& one, const QColor& other);

// The about box: a picture, a date, and credits that scroll by themselves: the program's
// version, its contact (the package's) and its licence among them.
class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);

    // The lines of the credits panel, in order.
    static QStringList CreditLines();

    // The credits are blue where blue stands out this much from the panel's background, as
    // WCAG's level AA asks of text; on other palettes (a dark theme, high contrast) a blue
    // lightened or darkened just enough.
    static constexpr double kCreditsContrast = 4.5;

public slots:
    // Esc closes the box as its button does.
    void reject() override;

protected:
    void changeEvent(QEvent* event) override;

private:
    // Gives the credits their colour against the palette's background of the panel.
    void ColourCredits();

    // Found by these object names in tests.
    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    TSecretPanel* SecretPanel1 = nullptr;
    QPushButton* Button1 = nullptr;
};
