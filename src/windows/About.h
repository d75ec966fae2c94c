#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class TSecretPanel;

// The about box: a picture, a date, and credits that scroll by themselves.
class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);

    // The lines of the credits panel, in order.
    static QStringList CreditLines();

public slots:
    // Esc closes the box as its button does.
    void reject() override;

private:
    // Found by these object names in tests.
    QLabel* Image1;
    QLabel* Label1;
    TSecretPanel* SecretPanel1;
    QPushButton* Button1;
};
