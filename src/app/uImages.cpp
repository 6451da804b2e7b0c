#include "app/uImages.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace {

struct TCanvas {
    QPixmap pm;
    QPainter p;
    qreal s; // one unit = size / 24
    explicit TCanvas(int size) : pm(size, size), s(size / 24.0)
    {
        pm.fill(Qt::transparent);
        p.begin(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(s, s);
    }
    QPixmap Done()
    {
        p.end();
        return pm;
    }
};

// A small module box with two LEDs: the device row.
void DrawDevice(QPainter &p, const QColor &body)
{
    p.setPen(QPen(QColor(40, 40, 40), 1.2));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(3, 6, 18, 12), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(80, 220, 80));
    p.drawEllipse(QPointF(7, 12), 1.6, 1.6);
    p.setBrush(QColor(250, 180, 40));
    p.drawEllipse(QPointF(11.5, 12), 1.6, 1.6);
    p.setPen(QPen(QColor(40, 40, 40), 1.2));
    p.drawLine(QPointF(15, 10), QPointF(19, 10));
    p.drawLine(QPointF(15, 14), QPointF(19, 14));
}

void DrawCheckBox(QPainter &p, bool checked, const QColor &tick)
{
    p.setPen(QPen(QColor(60, 60, 60), 1.4));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(4, 4, 16, 16), 2.5, 2.5);
    if (!checked)
        return;
    p.setPen(QPen(tick, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath path;
    path.moveTo(7.5, 12.5);
    path.lineTo(10.8, 15.8);
    path.lineTo(16.8, 8.2);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

QPixmap Paint(int index, int size, bool list)
{
    TCanvas c(size);
    QPainter &p = c.p;
    if (list) {
        switch (index) {
        case 0: DrawCheckBox(p, false, Qt::black); break;
        case 1: DrawCheckBox(p, true, QColor(0, 140, 0)); break;
        case 4: { // unreachable: a grey box crossed out in red
            p.setPen(QPen(QColor(150, 150, 150), 1.4));
            p.setBrush(QColor(230, 230, 230));
            p.drawRoundedRect(QRectF(4, 4, 16, 16), 2.5, 2.5);
            p.setPen(QPen(QColor(210, 30, 30), 2.4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(7.5, 7.5), QPointF(16.5, 16.5));
            p.drawLine(QPointF(16.5, 7.5), QPointF(7.5, 16.5));
            break;
        }
        case 5: { // last set failed: a red disc with an exclamation mark
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(210, 30, 30));
            p.drawEllipse(QRectF(3.5, 3.5, 17, 17));
            p.setBrush(Qt::white);
            p.drawRoundedRect(QRectF(10.8, 6.8, 2.4, 7.6), 1.1, 1.1);
            p.drawEllipse(QPointF(12, 17), 1.4, 1.4);
            break;
        }
        default: return QPixmap();
        }
        return c.Done();
    }
    switch (index) {
    case 0: DrawDevice(p, QColor(120, 160, 220)); break;
    case 1: { // two modules stacked: every selected device
        p.save();
        p.translate(-1.5, -3);
        DrawDevice(p, QColor(200, 200, 200));
        p.restore();
        p.translate(1.5, 3);
        DrawDevice(p, QColor(230, 90, 90));
        break;
    }
    case 4: DrawCheckBox(p, false, Qt::black); break;
    case 5: DrawCheckBox(p, true, QColor(0, 120, 210)); break;
    case 6: { // a pointer arrow: the cell clicked last
        QPainterPath path;
        path.moveTo(5, 4);
        path.lineTo(19, 12);
        path.lineTo(5, 20);
        path.lineTo(8, 12);
        path.closeSubpath();
        p.setPen(QPen(QColor(20, 70, 150), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(QColor(60, 130, 230));
        p.drawPath(path);
        break;
    }
    case 7: { // an arrow down into a module: write everything
        DrawDevice(p, QColor(120, 160, 220));
        p.setPen(QPen(QColor(0, 130, 0), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(12, 0.5), QPointF(12, 8));
        p.drawLine(QPointF(9, 5), QPointF(12, 8));
        p.drawLine(QPointF(15, 5), QPointF(12, 8));
        break;
    }
    default: return QPixmap();
    }
    return c.Done();
}

QPixmap Cached(int index, int size, bool list)
{
    // Drawn once per index and size; pixmaps live on the GUI thread only.
    static QHash<qint64, QPixmap> cache;
    const qint64 key = (qint64(index) << 33) | (qint64(size) << 1) | (list ? 1 : 0);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.insert(key, Paint(index, size, list));
    return it.value();
}

} // namespace

QPixmap GridImage(int AiIndex, int AiSize)
{
    return Cached(AiIndex, AiSize, false);
}

QPixmap DevListImage(int AiIndex, int AiSize)
{
    return Cached(AiIndex, AiSize, true);
}
