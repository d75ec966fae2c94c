#pragma once

#include <QDialog>

class QPushButton;

// The about box.
class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);

    QPushButton* Button1;
};
