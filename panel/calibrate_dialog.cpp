// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/calibrate_dialog.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace dravosta {

namespace {

QString VoltsText(int millivolts) {
    return QLocale().toString(millivolts / 1000.0, 'f', 2);
}

}  // namespace

QString CalibrationOutcomeText(const CalibrationResult& result,
                               const std::optional<SupplyReading>& supply) {
    using Outcome = CalibrationResult::Outcome;
    switch (result.outcome) {
        case Outcome::Kept: {
            QString text =
                CalibrateDialog::tr("Kept: the board's band-gap is %1 mV.").arg(result.bandGapMv);
            if (supply) {
                text +=
                    QLatin1Char(' ') + CalibrateDialog::tr("It now measures its supply as %1 V.")
                                           .arg(VoltsText(supply->millivolts));
            }
            return text;
        }
        case Outcome::Refused:
            return CalibrateDialog::tr(
                "Refused by the board: against that supply its band-gap would lie outside 1000 to "
                "1200 mV, so nothing was changed. Check the value read on the multimeter.");
        case Outcome::NoReply:
            return CalibrateDialog::tr(
                "No reply from the board: the calibration may not have "
                "been kept.");
        case Outcome::BadSupply:
            return CalibrateDialog::tr("The supply must lie between 2.70 and 5.50 V.");
        case Outcome::Unsupported:
            return CalibrateDialog::tr("The interface on the port does not measure its supply.");
    }
    return {};
}

CalibrateDialog::CalibrateDialog(std::optional<double> supplyV, QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Calibrate supply"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(tr("Measure the board's supply (5V to GND) with a multimeter and "
                                "type what it reads. The board keeps the calibration."),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* form = new QFormLayout;
    m_volts = new QDoubleSpinBox(this);
    m_volts->setObjectName(QStringLiteral("SupplyVolts"));
    m_volts->setRange(kCalibrationMinSupplyMv / 1000.0, kCalibrationMaxSupplyMv / 1000.0);
    m_volts->setDecimals(2);
    m_volts->setSingleStep(0.01);
    m_volts->setSuffix(QStringLiteral(" V"));
    m_volts->setValue(supplyV.value_or(5.0));
    form->addRow(tr("Supply on the multimeter:"), m_volts);
    layout->addLayout(form);
    m_outcome = new QLabel(this);
    m_outcome->setObjectName(QStringLiteral("CalibrationOutcome"));
    m_outcome->setWordWrap(true);
    layout->addWidget(m_outcome);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_calibrate = buttons->addButton(tr("Calibrate"), QDialogButtonBox::AcceptRole);
    m_calibrate->setObjectName(QStringLiteral("CalibrateButton"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The dialog stays open to show the outcome.
    connect(m_calibrate, &QPushButton::clicked, this, [this] {
        m_calibrate->setEnabled(false);
        m_outcome->setText(tr("Calibrating…"));
        emit CalibrateRequested(Volts());
    });
}

double CalibrateDialog::Volts() const {
    return m_volts->value();
}

void CalibrateDialog::SetVolts(double volts) {
    m_volts->setValue(volts);
}

void CalibrateDialog::ShowOutcome(const CalibrationResult& result,
                                  const std::optional<SupplyReading>& supply) {
    m_outcome->setText(CalibrationOutcomeText(result, supply));
    m_calibrate->setEnabled(true);
}

QString CalibrateDialog::OutcomeText() const {
    return m_outcome->text();
}

}  // namespace dravosta
