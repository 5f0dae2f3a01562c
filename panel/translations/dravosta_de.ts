<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>LinkStatus</name>
    <message>
        <source>no such device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not a serial port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not a port name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>in use by another program</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>permission denied: add yourself to the group %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>in use by another program (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the system console; name it with %1 to use it anyway</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>opening</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no answer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>replies that cannot be readings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unplugged, waiting for it to come back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is the system console; name it with --com%2 to use it anyway</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PortChooser</name>
    <message>
        <source>, system console</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, may not open</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RunProgress</name>
    <message>
        <source>%1: %2 s of %3 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: step %2 of %3, %4 s left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: done, output left at %2 mV</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: stopped at %2 s, output left at %3 mV</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: stopped at step %2 of %3, output left at %4 mV</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: ended at %2 s, the port was lost</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: ended at step %2 of %3, the port was lost</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>StartMessage</name>
    <message>
        <source>No serial adapter found: plug in the interface, or try the virtual interface with dravosta-sim.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Right-click COM1 or COM2 to choose the device behind it.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>dravosta::ExportActions</name>
    <message>
        <source>Save data…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save image…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not save “%1”: %2.
The curve and its data are still here.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text files (*.txt)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PNG image (*.png)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SVG drawing (*.svg)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dravosta, %1 run of %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>dravosta::MainWindow</name>
    <message>
        <source>About Dravosta</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Opens COM1; right-click to choose the device behind it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Opens COM2; right-click to choose the device behind it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input 1 (ADC2), 0 to 5000 mV</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input 1 (ADC2) in millivolts, read on every tick</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input 2 (ADC3), 0 to 5000 mV</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input 2 (ADC3) in millivolts, read on every tick</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sets the output, 0 to 255 for 0 to 5000 mV</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The output; type millivolts and press Enter to set it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ends the recording; the curve stays and the output goes to 0 V</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sweeps the output from 0 to 5 V and plots input 1 against it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sweeps the output and plots input 2 against input 1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sweeps the output and plots the current through 1 kΩ against input 1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Plots input 1 every 0.2 s for 50 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The curve; right-click to save or copy it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The port, its device and what the link is doing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The recording and how far it has got</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No serial port found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The manual: man dravosta</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dravosta %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Records characteristic curves of electronic components with a measurement interface on a serial port.

Licence: GPL-3.0-or-later; its serial library libtavrix: LGPL-3.0-or-later. It comes with ABSOLUTELY NO WARRANTY.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
