#pragma once
// The main window's way into the fleet tools: the Profiles window for the
// ticked modules, and "Export list..." of the device list. Both need the UDP
// transceiver (a module on a serial port is one module, not a fleet) and the
// catalog; without them the user is told why.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class ISend;
class QWidget;
class TDmDatabase;
class TExportList;
class TFrmProfiles;
class TRichEditCtrl;

class TFleetEntry : public QObject {
    Q_OBJECT
public:
    explicit TFleetEntry(QWidget *AOwner);
    ~TFleetEntry() override;

    std::function<ISend *()> GetSend;
    std::function<TDmDatabase *()> GetDb;
    TRichEditCtrl *MainLog = nullptr;
    // Tells the user something (a message box unless replaced).
    std::function<void(const QString &AsText)> ShowMessage;
    // Asks for the export file (a file dialog unless replaced); empty: cancelled.
    std::function<QString()> ChooseExportFile;

    // The Profiles window for the ticked modules (shown); null after a message.
    TFrmProfiles *OpenProfiles();
    // Starts the export of the listed modules to a file the user chooses.
    bool ExportList();
    TExportList *Export() const { return FExport.get(); }

private:
    QWidget *FOwner;
    std::unique_ptr<TExportList> FExport;
};
