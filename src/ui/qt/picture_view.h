#pragma once

#include "image/picture.h"

#include <QImage>
#include <QWidget>

#include <functional>

namespace orv {

class TForm2;
class PictureArea;

// The picture as a Qt image; the core keeps red in the lowest byte.
QImage pictureImage(const Picture& picture);

// The picture area on screen: the window's background until something is
// drawn, then the picture one pixel per pixel from the top-left corner. Its
// mouse events go to the form in picture pixels.
class PictureView final : public QWidget {
    Q_OBJECT

public:
    // afterEvent runs after each mouse event the form has handled.
    PictureView(const PictureArea& area, TForm2& form, std::function<void()> afterEvent, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    // The form catches the errors of its commands. Anything else escaping
    // here is a fault; it ends the program rather than unwinding through Qt.
    void mousePressEvent(QMouseEvent* event) noexcept override;
    void mouseMoveEvent(QMouseEvent* event) noexcept override;
    void mouseReleaseEvent(QMouseEvent* event) noexcept override;

private:
    const PictureArea& area_;
    TForm2& form_;
    std::function<void()> afterEvent_;
};

} // namespace orv
