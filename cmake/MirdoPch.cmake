# Precompiled headers. Most of a file's compile time here goes into parsing
# Qt's headers again (2 to 5 s of CPU a file, against about 1 s with them
# precompiled), and the test suite builds the whole tree twice. Each library
# precompiles the Qt headers its own files use; the test programs all share
# one set (one for the window's tests), as they are built with the same flags.
#
# A file that forgets an include still compiles with them; the fuzz build
# (fuzz.sh) turns them off, so a missing include fails there.
option(MIRDO_PCH "Precompile the Qt headers (faster builds)" ON)

set(MIRDO_PCH_CORE
  <QByteArray> <QDateTime> <QDir> <QElapsedTimer> <QFile> <QFileInfo> <QHash> <QJsonArray>
  <QJsonDocument> <QJsonObject> <QList> <QMap> <QObject> <QPointer> <QRegularExpression>
  <QSet> <QString> <QStringList> <QTextStream> <QTimer> <QVariant>
  <functional> <memory> <vector>)
set(MIRDO_PCH_NET <QHostAddress> <QNetworkDatagram> <QNetworkInterface> <QUdpSocket>)

# mirdo_pch(<target> CORE|NET|GUI|TEST|GUITEST): the headers of that kind.
function(mirdo_pch target kind)
  if(NOT MIRDO_PCH)
    return()
  endif()
  set(headers ${MIRDO_PCH_CORE})
  if(kind STREQUAL "NET")
    list(APPEND headers ${MIRDO_PCH_NET})
  elseif(kind STREQUAL "GUI")
    list(APPEND headers ${MIRDO_PCH_NET} <QtWidgets>)
  elseif(kind STREQUAL "TEST")
    list(APPEND headers ${MIRDO_PCH_NET} <QtTest>)
  elseif(kind STREQUAL "GUITEST")
    list(APPEND headers ${MIRDO_PCH_NET} <QtWidgets> <QtTest>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# mirdo_pch_reuse(<target> <from>): the precompiled headers of <from>, which
# must be built with the same flags and definitions.
function(mirdo_pch_reuse target from)
  if(MIRDO_PCH)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()
