// SPDX-License-Identifier: GPL-3.0-or-later
// "Calibrate supply…": asks for the board's supply as read on a multimeter and says what became
// of the calibration, in words. The board keeps the calibration in its EEPROM.
#ifndef DRAVOSTA_PANEL_CALIBRATE_DIALOG_H
#define DRAVOSTA_PANEL_CALIBRATE_DIALOG_H

#include <QDialog>
#include <QString>
#include <optional>

#include "device/protocol_v2.h"

class QDoubleSpinBox;
class QLabel;
class QPushButton;

namespace dravosta {

// What a calibration came to, in the window's language: kept (with the band-gap and, when
// known, the supply it now measures), refused by the board, no reply, ...
QString CalibrationOutcomeText(const CalibrationResult& result,
                               const std::optional<SupplyReading>& supply);

class CalibrateDialog : public QDialog {
    Q_OBJECT
  public:
    // Offers `supplyV` first, the supply the board measures now, when it is known.
    explicit CalibrateDialog(std::optional<double> supplyV, QWidget* parent = nullptr);

    double Volts() const;
    void SetVolts(double volts);
    // Shows the outcome of the calibration asked for and lets another be asked for.
    void ShowOutcome(const CalibrationResult& result, const std::optional<SupplyReading>& supply);
    QString OutcomeText() const;

  signals:
    // The user asked for the calibration to `volts`, 2.70 to 5.50 V.
    void CalibrateRequested(double volts);

  private:
    QDoubleSpinBox* m_volts = nullptr;
    QLabel* m_outcome = nullptr;
    QPushButton* m_calibrate = nullptr;
};

}  // namespace dravosta

#endif
