// A run's data as text: CSV for files, tab-separated rows for the clipboard, the file name a save
// suggests, and writing a file whole. Free of widgets.
//
// Both tables have one header row of column names with their units, then one row per tick:
//
//   time_s,output,output_V,input1_raw,input1_V,input2_raw,input2_V,x_<unit>,y_<unit>,real
//
// where x and y are what the chart plots, in the units of the run's axes (x_V and y_V for runs 1
// and 2, x_V and y_mA for run 3, x_s and y_V for run 5). A missing reading is an empty field;
// `real` is 1 for a tick that is a point of the curve and 0 for one that is not. Rows end in "\n".
#ifndef DRAVOSTA_RECORDER_RUN_EXPORT_H
#define DRAVOSTA_RECORDER_RUN_EXPORT_H

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>

#include "recorder/run_data.h"

namespace dravosta {

// The column names for a run of `mode`; any mode other than 2, 3 or 5 gets those of mode 1, as
// the chart frame does.
QStringList RunColumnNames(int mode);

// Header and rows separated by commas, with "." as the decimal point whatever the locale: what
// spreadsheets and pandas read without options.
QString RunDataCsv(const RunData& data);

// Header and rows separated by tabs, for the clipboard, with the decimal point of `numbers` (and
// never a group separator), so that a spreadsheet in that locale pastes numbers into columns.
QString RunDataTabSeparated(const RunData& data, const QLocale& numbers = QLocale::c());

// "output", "transfer", "current" or "time" for modes 1, 2, 3 and 5; "run" for any other.
QString RunKindName(int mode);

// "dravosta-<kind>-<yyyyMMdd-hhmmss>.<extension>", from the run's mode and start (the time now
// when the run has none), e.g. "dravosta-current-20261222-081530.csv".
QString SuggestedFileName(const RunData& data, const QString& extension);

// Writes `bytes` to `path` through a QSaveFile: an existing file is replaced whole or, on any
// failure, left as it was. Returns an empty string when written, else the reason it was not
// (as the system says it, e.g. "Permission denied").
QString WriteWholeFile(const QString& path, const QByteArray& bytes);

// Writes RunDataCsv(data) to `path` as UTF-8; returns as WriteWholeFile.
QString SaveRunCsv(const RunData& data, const QString& path);

}  // namespace dravosta

#endif
