#pragma once
// The component inspector ("UI debug"): lists every named object of the main
// window, finds names by a search text, shows the selected object's Qt
// properties and lets them be edited live, and briefly outlines a widget on
// the screen. Support uses it to see what the window sees; it also saves the
// diagnostics file.

#include <QPointer>
#include <QWidget>
#include <functional>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QLabel;
class QPushButton;
class QSplitter;
class QTableWidget;
class QTableWidgetItem;
class QTimer;

class TfrmView : public QWidget {
    Q_OBJECT
public:
    // How long a widget stays outlined.
    static constexpr int kOutlineMs = 100;
    static constexpr int kOutlinePen = 4;

    // ATarget: the window whose objects are inspected. The inspector has no
    // parent: it is a window of its own beside the main window.
    explicit TfrmView(QWidget *ATarget);
    ~TfrmView() override;

    // The names in the list, as shown.
    QStringList Names() const;
    QString SelectedName() const;
    // The object whose properties are shown (null when none or gone).
    QObject *Inspected() const { return inspected; }
    // True while the outline frame is on screen.
    bool OutlineShown() const;

    // Builds the text of the diagnostics file; set by the main window.
    std::function<QString()> DiagText;
    // Asks for the file of Save diagnostics...; an empty answer cancels. The
    // default is a save dialog; tests answer without one.
    std::function<QString(QWidget *parent)> AskSaveFile;
    // Save diagnostics...: asks for the file and writes it.
    void SaveDiagnostics();

signals:
    // Save diagnostics... ended: AbOk, the file and, on failure, the reason.
    void diagSaved(bool AbOk, const QString &AsFile, const QString &AsError);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void FormShow();
    void SearchChanged(const QString &AsText);
    void SearchNext();
    void InspectSelected();
    void Inspect(QObject *AObject);
    void PropertyEdited(QTableWidgetItem *AItem);
    void Outline(QWidget *AWidget);
    QObject *FindByName(const QString &AsName) const;

    QPointer<QWidget> target;
    QPointer<QObject> inspected;
    QSplitter *splitter;
    QLineEdit *searchEdit;
    QListWidget *componentList;
    QTableWidget *propertyTable;
    QPushButton *saveDiagButton;
    QLabel *statusLabel;
    QWidget *outlineFrame;
    QTimer *outlineTimer;
    bool filling = false;
};
