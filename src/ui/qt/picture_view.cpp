#include "ui/qt/picture_view.h"

#include "app/form2.h"
#include "ui/canvas.h"

#include <QMouseEvent>
#include <QPainter>

#include <optional>

namespace orv {

namespace {

std::optional<MouseButton> formButton(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton:
        return MouseButton::Left;
    case Qt::RightButton:
        return MouseButton::Right;
    case Qt::MiddleButton:
        return MouseButton::Middle;
    default:
        // Extra buttons (back, forward) have no meaning on the picture.
        return std::nullopt;
    }
}

} // namespace

QImage pictureImage(const Picture& picture) {
    QImage image(picture.width(), picture.height(), QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const Colour colour = picture.pixel(x, y);
            line[x] = qRgb(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                           static_cast<int>((colour >> 16) & 0xFF));
        }
    }
    return image;
}

PictureView::PictureView(const PictureArea& area, TForm2& form, std::function<void()> afterEvent, QWidget* parent)
    : QWidget(parent), area_(area), form_(form), afterEvent_(std::move(afterEvent)) {
    // Every move goes to the form, with or without a button held: whether a
    // move means anything is the gate's decision, not the window's. While a
    // button is held Qt keeps sending moves and the release here even when
    // the pointer leaves the area, with positions outside it.
    setMouseTracking(true);
}

void PictureView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().window());
    if (const Picture* picture = area_.existingPicture())
        painter.drawImage(0, 0, pictureImage(*picture));
}

void PictureView::mousePressEvent(QMouseEvent* event) noexcept {
    const auto button = formButton(event->button());
    if (!button) {
        event->ignore();
        return;
    }
    const QPoint at = event->position().toPoint();
    form_.mouseDown(*button, 0, at.x(), at.y());
    afterEvent_();
}

void PictureView::mouseMoveEvent(QMouseEvent* event) noexcept {
    const QPoint at = event->position().toPoint();
    form_.mouseMove(0, at.x(), at.y());
    afterEvent_();
}

void PictureView::mouseReleaseEvent(QMouseEvent* event) noexcept {
    const auto button = formButton(event->button());
    if (!button) {
        event->ignore();
        return;
    }
    const QPoint at = event->position().toPoint();
    form_.mouseUp(*button, 0, at.x(), at.y());
    afterEvent_();
}

} // namespace orv
