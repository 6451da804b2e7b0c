/*
 * Builds the search drop-down: a form of search word, port, target list and a "why nothing found"
 * button, plus a hidden local-address combo. Edits to word or port raise changed(), except while
 * Load fills them under a signal blocker.
 */
#include "app/uSearchPopup.h"
#include "app/uTrText.h"

#include "i18n/uLanguageRes.h"
#include "support/uGlobals.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

int SearchPortFromText(const QString &AsText)
{
    bool ok = false;
    const int port = AsText.trimmed().toInt(&ok);
    // Examples: " 8080 " gives 8080. "0", "70000" and "abc" give gwDefSearchPort.
    return ok && port >= 1 && port <= 65535 ? port : int(gwDefSearchPort);
}

TSearchPopup::TSearchPopup(QWidget *AParent) : QWidget(AParent)
{
    setObjectName(QStringLiteral("dxBarPopupMenuSearch"));
    auto *lay = new QFormLayout(this);
    auto *title = TrLabel("resSearchParamSet");
    QFont tf = title->font();
    tf.setBold(true);
    title->setFont(tf);
    lay->addRow(title);
    wordEdit = new QLineEdit;
    wordEdit->setObjectName(QStringLiteral("dxBarEditSearchWord"));
    portEdit = new QLineEdit(QString::number(gwDefSearchPort));
    portEdit->setObjectName(QStringLiteral("dxBarEditSearchPort"));
    // Parented to the widget but never added to the layout, and hidden. It exists only to hold its
    // text.
    localIpCombo = new QComboBox(this);
    localIpCombo->setEditable(true);
    localIpCombo->setObjectName(QStringLiteral("dxBarComboLoIp"));
    localIpCombo->setVisible(false);
    lay->addRow(TrLabel("resSearchWord"), wordEdit);
    lay->addRow(TrLabel("resPort"), portEdit);
    searchToEdit = new QLineEdit;
    searchToEdit->setObjectName(QStringLiteral("searchToEdit"));
    TrText(searchToEdit, "resSearchToHint", "placeholderText");
    TrText(searchToEdit, "resSearchToTip", "toolTip");
    lay->addRow(TrLabel("resSearchTo"), searchToEdit);
    whyNothingFoundButton = new QPushButton;
    TrText(whyNothingFoundButton, "resWhyNothingFound");
    whyNothingFoundButton->setObjectName(QStringLiteral("whyNothingFoundButton"));
    lay->addRow(whyNothingFoundButton);
    connect(whyNothingFoundButton, &QPushButton::clicked, this, &TSearchPopup::whyNothingFound);
    // Any change counts, typed or set; Load holds them back.
    connect(wordEdit, &QLineEdit::textChanged, this, [this] { if (!signalsBlocked()) emit changed(); });
    connect(portEdit, &QLineEdit::textChanged, this, [this] { if (!signalsBlocked()) emit changed(); });
}

QString TSearchPopup::Word() const
{
    return wordEdit->text();
}

QString TSearchPopup::PortText() const
{
    return portEdit->text();
}

void TSearchPopup::Load(const QString &AsWord, int AiPort)
{
    // The blocker lifts when Load returns, so user edits made afterwards raise changed() again.
    const QSignalBlocker block(this);
    wordEdit->setText(AsWord);
    portEdit->setText(QString::number(AiPort));
}

QString TSearchPopup::SearchToText() const
{
    return searchToEdit->text();
}
