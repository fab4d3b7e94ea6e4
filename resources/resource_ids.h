// Identifiers of the driver's resources: the string-table entries and the dialog controls.
// Included by the resource scripts (qvxdao.rc and its translations) and by the driver's C++
// code, so it holds #define lines only. Translations keep every identifier.
#ifndef QVX_RESOURCE_IDS_H
#define QVX_RESOURCE_IDS_H

// String table.
#define IDS_CANNOT_INITIALIZE_OLE 100
#define IDS_CANNOT_CREATE_DBENGINE 101

// Controls of OPEN_SESSION_DLG and TABLE_PASSWORD_DLG.
#define IDC_PASSWORD 3100
#define IDC_TABLE_NAME 3102
#define IDC_USER_ID 3105

// Names of the dialog templates, for DialogBoxParamA. Not seen by the resource compiler,
// which takes the bare words in the script as the names.
#ifndef RC_INVOKED
#define OPEN_SESSION_DLG_NAME "OPEN_SESSION_DLG"
#define TABLE_PASSWORD_DLG_NAME "TABLE_PASSWORD_DLG"
#endif

#endif  // QVX_RESOURCE_IDS_H
