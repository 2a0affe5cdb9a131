// Resource ids of the bootstrapper.
#pragma once

#include "env/DllGuardTexts.h"

// Numbers that tie the dialog's code to its template, icon, strings and controls.
#define IDD_ZNUNPACK_DIALOG 102
#define IDR_MAINFRAME 128
#define IDS_OS_NOT_SUPPORTED 135
#define IDS_UPDATE_REQUIRED 136
#define IDC_PROGRESS 1001
#define IDC_APP_ICON 1002
#define IDC_STATUS_TEXT 1003
