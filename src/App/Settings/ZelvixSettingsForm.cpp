/*
 * Builds the scrolling column that settings pages fill section by section. addSection creates a
 * frame holding an optional header and a boxed form layout, and returns a Section through which
 * the caller adds rows and a footer. Qt's parent tree owns the widgets, while the form owns the
 * Section objects.
 */
#include "App/Settings/ZelvixSettingsForm.h"

#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

void ZelvixSettingsForm::Section::addRow(const QString& label, QWidget* field)
{
    auto* text = new QLabel(label);
    text->setTextFormat(Qt::PlainText);
    m_rows->addRow(text, field);
}

void ZelvixSettingsForm::Section::addWidget(QWidget* widget)
{
    m_rows->addRow(widget);
}

QLabel* ZelvixSettingsForm::Section::setFooter(const QString& text)
{
    QLabel* footer = makeNote(text);
    footer->setObjectName(QStringLiteral("footer"));
    // Goes into the outer layout, below the box, so rows added afterwards still appear above it. A
    // second call would add another footer, not replace the first.
    m_outer->addWidget(footer);
    return footer;
}

ZelvixSettingsForm::ZelvixSettingsForm(QWidget* parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(24, 8, 24, 24);
    m_column->setSpacing(18);
    m_column->addStretch(1);
    setWidget(content);
}

ZelvixSettingsForm::~ZelvixSettingsForm()
{
    // Sections are plain objects outside Qt's ownership. References from addSection stay valid
    // until here, since the list stores pointers.
    qDeleteAll(m_sections);
}

ZelvixSettingsForm::Section& ZelvixSettingsForm::addSection(const QString& header)
{
    auto* section = new Section;
    section->m_frame = new QWidget;
    section->m_outer = new QVBoxLayout(section->m_frame);
    section->m_outer->setContentsMargins(0, 0, 0, 0);
    section->m_outer->setSpacing(6);
    if (!header.isEmpty()) {
        auto* title = new QLabel(header);
        title->setObjectName(QStringLiteral("header"));
        title->setTextFormat(Qt::PlainText);
        QFont font = title->font();
        font.setWeight(QFont::DemiBold);
        title->setFont(font);
        section->m_outer->addWidget(title);
    }
    auto* box = new QFrame;
    box->setFrameShape(QFrame::StyledPanel);
    section->m_rows = new QFormLayout(box);
    section->m_rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    section->m_outer->addWidget(box);
    // Before the closing stretch, so sections stay at the top.
    m_column->insertWidget(m_column->count() - 1, section->m_frame);
    m_sections.append(section);
    return *section;
}

QLabel* ZelvixSettingsForm::makeNote(const QString& text, QWidget* parent)
{
    auto* note = new QLabel(text, parent);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    QFont font = note->font();
    // A 10 pt font becomes 9.2 pt.
    font.setPointSizeF(font.pointSizeF() * 0.92);
    note->setFont(font);
    note->setForegroundRole(QPalette::PlaceholderText);
    return note;
}
