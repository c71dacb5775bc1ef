#include "gfx/Canvas.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>

namespace {

QPainter::CompositionMode compositionFor(RasterOp operation)
{
    return operation == RasterOp::SRCAND ? QPainter::RasterOp_SourceAndDestination
                                         : QPainter::RasterOp_SourceOrDestination;
}

} // namespace

Canvas::Canvas(int width, int height)
    : m_image(width, height, QImage::Format_RGB32)
    , m_font(textFont())
    , m_lineHeight(QFontMetrics(m_font).height())
{
    clear();
}

QFont Canvas::textFont()
{
    // The game's look asks for "MS Sans Serif" 12 point bold; machines without it get
    // the closest bold sans serif they have. 12 points at 96 dots per inch are 16 pixels.
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(16);
    font.setBold(true);
    // Crisp white letters, no grey edges, as on the old screens.
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

void Canvas::clear()
{
    m_image.fill(Qt::black);
    m_textPosition = QPoint(0, 0);
}

void Canvas::printLine(const QString& text)
{
    QPainter painter(&m_image);
    painter.setFont(m_font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(m_textPosition, QSize(m_image.width() - m_textPosition.x(), m_lineHeight)),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    m_textPosition = QPoint(0, m_textPosition.y() + m_lineHeight);
}

void Canvas::BitBlt(int x, int y, int width, int height, const QImage& source, RasterOp operation)
{
    QPainter painter(&m_image);
    painter.setCompositionMode(compositionFor(operation));
    painter.drawImage(QPoint(x, y), source, QRect(0, 0, width, height));
}

void Canvas::Ellipse(int x1, int y1, int x2, int y2)
{
    const int left = std::min(x1, x2);
    const int top = std::min(y1, y2);
    const int right = std::max(x1, x2); // excluded
    const int bottom = std::max(y1, y2); // excluded
    if (right - left < 1 || bottom - top < 1)
        return;
    QPainter painter(&m_image);
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::NoBrush);
    // An aliased 1-pixel outline of a w x h rectangle covers w + 1 columns and h + 1 rows.
    painter.drawEllipse(QRect(left, top, right - left - 1, bottom - top - 1));
}
