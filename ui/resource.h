#pragma once
// Resource ids of the program: dialog templates, controls, strings, the icon,
// the system-menu command and the clock timer.

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_RECORDER_DIALOG 102
#define IDR_MAINFRAME 128
#define IDD_FOLDER_DIALOG 129

#define IDC_STATIC (-1)
#define IDC_RESERVE 1000
#define IDC_START_HOUR 1001
#define IDC_START_MIN 1003
#define IDC_START_SEC 1005
#define IDC_END_HOUR 1007
#define IDC_END_MIN 1008
#define IDC_END_SEC 1009
#define IDC_SPIN_START_HOUR 1013
#define IDC_SPIN_START_MIN 1014
#define IDC_SPIN_START_SEC 1015
#define IDC_SPIN_END_HOUR 1016
#define IDC_SPIN_END_MIN 1017
#define IDC_SPIN_END_SEC 1018
#define IDC_STOP 1019
#define IDC_FOLDER 1020
#define IDC_RATE 1024
#define IDC_BITS 1028
#define IDC_CHANNELS 1029

#define IDM_ABOUTBOX 0x0010
#define ID_CLOCK_TIMER 1
