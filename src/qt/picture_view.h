#pragma once

#include "image/picture.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace orv {

class TForm2;
class PictureArea;

// The picture as a Qt image; the core keeps red in the lowest byte.
QImage pictureImage(const Picture& picture);
// The same into an image of the picture's size, reusing its memory.
void copyPicture(const Picture& picture, QImage& image);

// A position on the area in the window's pixels as a picture pixel: the
// picture has densityRatio pixels to each of them, and a pixel is the one
// the position lies in.
std::int32_t picturePixel(qreal position, qreal densityRatio);

// The picture area on screen: the window's background until something is
// drawn, then the picture one picture pixel per device pixel from the
// top-left corner. Its mouse events go to the form in picture pixels.
class PictureView final : public QWidget {
    Q_OBJECT

public:
    // densityRatio: picture pixels to a pixel of the window, the screen's
    // density when the window was made. afterEvent runs after each mouse
    // event the form has handled.
    PictureView(const PictureArea& area, TForm2& form, qreal densityRatio, std::function<void()> afterEvent,
                QWidget* parent = nullptr);

    // Schedules a repaint when the picture has changed since the last one;
    // the picture is copied for the screen then and only then.
    void refresh();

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
    qreal densityRatio_;
    std::function<void()> afterEvent_;
    QImage shown_;
    std::uint64_t shownChanges_ = 0;
};

} // namespace orv
