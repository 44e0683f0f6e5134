// Painting the picture area: what a repaint costs when the picture is
// converted for the screen at every paint (as it was), against drawing an
// image kept up to date on change, and what that update costs when the
// picture does change. The target stands for the window's backing store.

#include "image/picture.h"
#include "qt/picture_view.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

orv::Picture plottedPicture() {
    orv::Picture picture(361, 321);
    for (int y = 0; y < picture.height(); y += 3)
        for (int x = (y / 3) % 4; x < picture.width(); x += 4)
            picture.setPixel(x, y, static_cast<orv::Colour>(x * 2654435761U) & 0xFFFFFF);
    return picture;
}

QImage backingStore() {
    QImage target(680, 592, QImage::Format_RGB32);
    target.fill(Qt::white);
    return target;
}

void BM_PaintConvertingEachTime(benchmark::State& state) {
    const orv::Picture picture = plottedPicture();
    QImage target = backingStore();
    for (auto _ : state) {
        QPainter painter(&target);
        painter.drawImage(304, 8, orv::pictureImage(picture));
    }
}
BENCHMARK(BM_PaintConvertingEachTime);

void BM_PaintKeptImage(benchmark::State& state) {
    const orv::Picture picture = plottedPicture();
    const QImage shown = orv::pictureImage(picture);
    QImage target = backingStore();
    for (auto _ : state) {
        QPainter painter(&target);
        painter.drawImage(304, 8, shown);
    }
}
BENCHMARK(BM_PaintKeptImage);

void BM_UpdateKeptImageOnChange(benchmark::State& state) {
    const orv::Picture picture = plottedPicture();
    QImage shown;
    for (auto _ : state) {
        orv::copyPicture(picture, shown);
        benchmark::DoNotOptimize(shown.constBits());
    }
}
BENCHMARK(BM_UpdateKeptImageOnChange);

} // namespace

int main(int argc, char** argv) {
    QGuiApplication::setAttribute(Qt::AA_Use96Dpi);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
