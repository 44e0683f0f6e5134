#pragma once

#include "app/form2.h"
#include "ui/controls.h"

#include <QMainWindow>

#include <string>
#include <string_view>

namespace orv {

class PictureView;
class QtPlatform;

// The one window: every control of the control table at its place, the
// form's models shown on screen and the form's events delivered to it.
class MainWindow final : public QMainWindow {
    Q_OBJECT

public:
    // programPath names the program file, for the error box's title.
    MainWindow(QtPlatform& platform, std::string programPath, QWidget* parent = nullptr);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    TForm2& form() { return form_; }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* buildControl(const ControlSpec& control, QWidget* client);
    // The form catches the errors of its commands; anything else escaping
    // is a fault and ends the program rather than unwinding through Qt.
    void clicked(std::string_view buttonName) noexcept;
    void afterEvent();
    void fitOuterSize();

    QtPlatform& platform_;
    TForm2 form_;
    PictureView* picture_ = nullptr;
    bool outerSizeFitted_ = false;
};

} // namespace orv
