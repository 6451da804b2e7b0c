#pragma once
// What every test plug-in does when started: one service, named after the
// plug-in, under the pop-up path, so a test sees whether it was started.

#include "uPluginApi.h"

class TTpService : public IPluginService, public IFormService, public IMessageEntry {
public:
    explicit TTpService(const QString &AsName) : FsName(AsName) {}
    QString Name() const override { return FsName; }
    IFormService *QueryForm() override { return this; }
    IMessageEntry *QueryMessage() override { return this; }
    bool IsReady() override { return true; }
    void Show() override {}
    void Execute(const TPluginParams &, TPluginParams *) override {}

private:
    QString FsName;
};

#define TP_PLUGIN_BODY(ServiceName)                                                     \
public:                                                                                 \
    void Start(IPluginBus *ABus) override { ABus->RegisterService(kPathDevPopupMenu, &FService); } \
    void Stop(IPluginBus *) override {}                                                 \
private:                                                                                \
    TTpService FService{QStringLiteral(ServiceName)};
