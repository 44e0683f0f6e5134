#include "qt/picture_view.h"

#include "app/form2.h"
#include "ui/canvas.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>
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
    QImage image;
    copyPicture(picture, image);
    return image;
}

// The screen's own layout, opaque RGB in 32 bits, is the one Qt paints
// without converting; the core's layout differs in the order of red and blue
// and has no opaque alpha, so it cannot be shown as it is.
void copyPicture(const Picture& picture, QImage& image) {
    if (image.size() != QSize(picture.width(), picture.height()) || image.format() != QImage::Format_RGB32)
        image = QImage(picture.width(), picture.height(), QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const Colour colour = picture.pixel(x, y);
            line[x] = 0xFF000000U | (colour & 0x00FF00U) | ((colour & 0xFFU) << 16) | ((colour >> 16) & 0xFFU);
        }
    }
}

std::int32_t picturePixel(qreal position, qreal densityRatio) {
    // Positions far outside (the pointer beyond the area with a button held)
    // stay whole 32-bit numbers.
    constexpr double low = std::numeric_limits<std::int32_t>::min();
    constexpr double high = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(std::floor(position * densityRatio), low, high));
}

PictureView::PictureView(const PictureArea& area, TForm2& form, qreal densityRatio,
                         std::function<void()> afterEvent, QWidget* parent)
    : QWidget(parent), area_(area), form_(form), densityRatio_(densityRatio), afterEvent_(std::move(afterEvent)) {
    // Every move goes to the form, with or without a button held: whether a
    // move means anything is the gate's decision, not the window's. While a
    // button is held Qt keeps sending moves and the release here even when
    // the pointer leaves the area, with positions outside it.
    setMouseTracking(true);
}

void PictureView::refresh() {
    if (area_.changeCount() == shownChanges_)
        return;
    shownChanges_ = area_.changeCount();
    if (const Picture* picture = area_.existingPicture()) {
        copyPicture(*picture, shown_);
        // One picture pixel to a device pixel: Qt draws an image of this
        // ratio without scaling it on a screen of the same density.
        shown_.setDevicePixelRatio(densityRatio_);
        update();
    }
}

void PictureView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().window());
    if (!shown_.isNull())
        painter.drawImage(QPointF(0, 0), shown_);
}

void PictureView::mousePressEvent(QMouseEvent* event) noexcept {
    const auto button = formButton(event->button());
    if (!button) {
        event->ignore();
        return;
    }
    const QPointF at = event->position();
    form_.mouseDown(*button, 0, picturePixel(at.x(), densityRatio_), picturePixel(at.y(), densityRatio_));
    afterEvent_();
}

void PictureView::mouseMoveEvent(QMouseEvent* event) noexcept {
    const QPointF at = event->position();
    form_.mouseMove(0, picturePixel(at.x(), densityRatio_), picturePixel(at.y(), densityRatio_));
    afterEvent_();
}

void PictureView::mouseReleaseEvent(QMouseEvent* event) noexcept {
    const auto button = formButton(event->button());
    if (!button) {
        event->ignore();
        return;
    }
    const QPointF at = event->position();
    form_.mouseUp(*button, 0, picturePixel(at.x(), densityRatio_), picturePixel(at.y(), densityRatio_));
    afterEvent_();
}

} // namespace orv
