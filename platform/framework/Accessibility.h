#pragma once
// What assistive technology (a screen reader, through Qt's accessibility
// bridge) learns of the framework's dialogs: roles, names and values.
// Framework-internal: the program never includes this.

class QWidget;

namespace nivora {

class DialogWidget;

// Installs, once per process, the accessibility factory for the framework's
// own widgets: a dialog window is a dialog named by its title; an edit box
// with an up-down is a spin button with the box's number as its value and
// the up-down's range, and the up-down itself is no separate object; a
// drop-down combo is named by its accessible name and holds its text as
// its value. Needs the application object.
void InstallAccessibility();

// Names the edit boxes and combo boxes of a dialog built from its template
// after the template's texts and places: the caption of the innermost group frame around the
// control, then the label that goes with it on its row (a label that
// follows a box on a row which starts with a box is that box's unit; on a
// row which starts with a label, a label names the box after it), or else
// the text label just before it in the template within the same frame.
// Changes nothing on screen.
void NameControlsFromTemplate(DialogWidget* window);

} // namespace nivora
