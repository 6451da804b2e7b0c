#include "app/uIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

void DrawGlyph(QPainter &p, TIconKind kind, const QRectF &r)
{
    const QColor blue(30, 90, 170), green(40, 140, 60), red(190, 40, 40), grey(90, 90, 90), orange(220, 130, 20);
    const qreal w = r.width();
    auto pen = [&](const QColor &c, qreal width = 3) { p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin)); };
    p.setBrush(Qt::NoBrush);
    switch (kind) {
    case TIconKind::Udp: // three nodes on a bus
        pen(blue);
        p.drawLine(QPointF(4, w * 0.7), QPointF(w - 4, w * 0.7));
        for (qreal x : {w * 0.2, w * 0.5, w * 0.8}) {
            p.drawLine(QPointF(x, w * 0.7), QPointF(x, w * 0.45));
            p.setBrush(blue);
            p.drawRect(QRectF(x - 5, w * 0.2, 10, 10));
            p.setBrush(Qt::NoBrush);
        }
        break;
    case TIconKind::Uart: // a DB9 connector
        pen(grey);
        p.setBrush(QColor(200, 200, 210));
        p.drawRoundedRect(QRectF(3, w * 0.3, w - 6, w * 0.4), 6, 6);
        p.setBrush(grey);
        for (int i = 0; i < 5; ++i)
            p.drawEllipse(QPointF(w * 0.2 + i * w * 0.15, w * 0.45), 2, 2);
        for (int i = 0; i < 4; ++i)
            p.drawEllipse(QPointF(w * 0.27 + i * w * 0.15, w * 0.58), 2, 2);
        break;
    case TIconKind::Search: // magnifier
        pen(blue, 4);
        p.drawEllipse(QRectF(4, 4, w * 0.55, w * 0.55));
        p.drawLine(QPointF(w * 0.55, w * 0.55), QPointF(w - 4, w - 4));
        break;
    case TIconKind::SerialOpen:
    case TIconKind::SerialClose: { // a plug, green when it opens, red when it closes
        const QColor c = kind == TIconKind::SerialOpen ? green : red;
        pen(c, 3);
        p.setBrush(c);
        p.drawRect(QRectF(w * 0.3, w * 0.35, w * 0.4, w * 0.3));
        p.drawLine(QPointF(w * 0.4, w * 0.35), QPointF(w * 0.4, w * 0.15));
        p.drawLine(QPointF(w * 0.6, w * 0.35), QPointF(w * 0.6, w * 0.15));
        p.drawLine(QPointF(w * 0.5, w * 0.65), QPointF(w * 0.5, w - 3));
        break;
    }
    case TIconKind::EnCfg: // a gear-like wheel
        pen(orange, 4);
        p.drawEllipse(r.center(), w * 0.22, w * 0.22);
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(r.center());
            p.rotate(i * 45);
            p.drawLine(QPointF(0, w * 0.28), QPointF(0, w * 0.4));
            p.restore();
        }
        break;
    case TIconKind::Query: // a page with lines
        pen(grey, 2);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(w * 0.2, 4, w * 0.6, w - 8));
        pen(blue, 2);
        for (int i = 0; i < 4; ++i)
            p.drawLine(QPointF(w * 0.3, w * (0.3 + i * 0.15)), QPointF(w * 0.7, w * (0.3 + i * 0.15)));
        break;
    case TIconKind::Entm: { // an arrow leaving a box
        pen(grey, 3);
        p.drawRect(QRectF(4, w * 0.2, w * 0.5, w * 0.6));
        pen(red, 4);
        p.drawLine(QPointF(w * 0.35, w * 0.5), QPointF(w - 4, w * 0.5));
        p.drawLine(QPointF(w - 12, w * 0.38), QPointF(w - 4, w * 0.5));
        p.drawLine(QPointF(w - 12, w * 0.62), QPointF(w - 4, w * 0.5));
        break;
    }
    case TIconKind::FwUp: { // an upward arrow onto a chip
        pen(grey, 2);
        p.setBrush(QColor(60, 60, 60));
        p.drawRect(QRectF(w * 0.25, w * 0.6, w * 0.5, w * 0.3));
        pen(green, 4);
        p.drawLine(QPointF(w * 0.5, w * 0.5), QPointF(w * 0.5, 4));
        p.drawLine(QPointF(w * 0.35, w * 0.2), QPointF(w * 0.5, 4));
        p.drawLine(QPointF(w * 0.65, w * 0.2), QPointF(w * 0.5, 4));
        break;
    }
    case TIconKind::Debug:
        pen(red, 3);
        p.drawEllipse(QRectF(w * 0.3, w * 0.25, w * 0.4, w * 0.55));
        break;
    case TIconKind::Import:
        pen(blue, 3);
        p.drawRect(QRectF(6, w * 0.45, w - 12, w * 0.45));
        p.drawLine(QPointF(w * 0.5, 4), QPointF(w * 0.5, w * 0.65));
        break;
    case TIconKind::Language: { // a globe
        pen(blue, 2);
        p.drawEllipse(QRectF(4, 4, w - 8, w - 8));
        p.drawEllipse(QRectF(w * 0.35, 4, w * 0.3, w - 8));
        p.drawLine(QPointF(4, w * 0.5), QPointF(w - 4, w * 0.5));
        break;
    }
    case TIconKind::Set:
        pen(green, 4);
        p.drawLine(QPointF(w * 0.2, w * 0.55), QPointF(w * 0.42, w * 0.78));
        p.drawLine(QPointF(w * 0.42, w * 0.78), QPointF(w * 0.82, w * 0.25));
        break;
    }
}

} // namespace

QIcon MakeIcon(TIconKind kind)
{
    QIcon icon;
    for (int size : {24, 32, 48}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 40.0, size / 40.0);
        DrawGlyph(p, kind, QRectF(0, 0, 40, 40));
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}
