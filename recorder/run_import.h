// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a saved run back: the CSV that CurveCsv writes, today's with its `kind` column and the
// earlier one without it, into a Curve. Free of widgets.
#ifndef DRAVOSTA_RECORDER_RUN_IMPORT_H
#define DRAVOSTA_RECORDER_RUN_IMPORT_H

#include <QString>
#include <QStringView>

#include "recorder/curve.h"

namespace dravosta {

// A curve read from a file, or why it could not be: `error` says what is wrong and `line` is the
// line at fault, counted from 1, or 0 when the file as a whole is (it cannot be read, or it holds
// no header).
struct CurveFile {
    Curve curve;
    QString error;
    int line = 0;

    bool Ok() const { return error.isEmpty(); }
};

// Parses the text of a saved run. The kind comes from the `kind` column; a file without one
// tells it by its y and x columns: x_V,y_mA is the current run and x_s,y_V the time recording.
// x_V,y_V is shared by the output sweep and the transfer run; the output sweep plots the output
// on x, so a file whose every real point has x equal to output_V (to the file's four decimals)
// is an output sweep, one whose x equals input1_V a transfer run, and any other is refused.
// Comment lines ("#" first) before the header are skipped; those of the run's notes give the
// curve its notes. Lines may end in "\r\n", as a spreadsheet saves them. The curve's label and
// start are left empty for the caller.
CurveFile ParseCurveCsv(QStringView text);

// Reads the file at `path` as ParseCurveCsv; a file that cannot be read gets the system's reason,
// and a device or a file far larger than any saved run is refused without reading it whole.
CurveFile LoadCurveCsv(const QString& path);

}  // namespace dravosta

#endif
