// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/kind_words.h"

#include <QCoreApplication>

namespace dravosta {

QString KindInWords(RunKind kind) {
    switch (kind) {
        case RunKind::OutputSweep:
            return QCoreApplication::translate("dravosta::KindWords", "input–output");
        case RunKind::Transfer:
            return QCoreApplication::translate("dravosta::KindWords", "transfer");
        case RunKind::Current:
            return QCoreApplication::translate("dravosta::KindWords", "current–voltage");
        case RunKind::Family:
            return QCoreApplication::translate("dravosta::KindWords", "transistor family");
        case RunKind::TimeRecord:
            break;
    }
    return QCoreApplication::translate("dravosta::KindWords", "voltage–time");
}

}  // namespace dravosta
