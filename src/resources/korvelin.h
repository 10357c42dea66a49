/*
 * korvelin.h - the identifiers of KORVELIN, each named once.
 *
 * Included by the resource script korvelin.rc (read by korvrc) and by the C++
 * sources. Only plain #define lines with integer values and C comments go here,
 * so that both readers understand every line. The menu styles, accelerator
 * flags and the system commands SC_HELPKEYS and SC_HELPINDEX are not defined
 * here: the resource compiler knows them, and C++ code takes them from
 * res/ResourceData.hpp.
 *
 * Numbers are reused across kinds (1000 is a help panel, a frame window and a
 * canvas at once); each kind is its own name space, so each use has its own
 * name below.
 */
#ifndef KORVELIN_H
#define KORVELIN_H

/* Frame windows and the resources they are built from. */
#define WND_PRODINFO 1000 /* product information frame; its title is STR_PRODINFO_TITLE */
#define WND_KORVELIN 1002 /* main frame: icon, menu, accelerator table, title string */
#define ICO_KORVELIN 1002 /* the program's icon (pointer resource) */
#define MENU_KORVELIN 1002 /* the action bar of the main frame */
#define ACCEL_KORVELIN 1002 /* the accelerator table of the main frame */

/* Controls of the product information panel. */
#define ID_PRODINFO_PANEL 1000 /* the canvas inside the product information frame */
#define ST_PRODUCT 4001 /* static text with the product name */
#define PB_OK 4005 /* "Ok" push button: closes its frame */

/* Controls (and commands) of the process panel. */
#define ID_PROCESS_PANEL 1001 /* the canvas inside the main frame */
#define PB_HELP 1001 /* Help push button: shows the general help */
#define PB_EXIT 1002 /* Exit push button: ends the program */
#define PB_KILL 1003 /* Kill push button; also sent by Alt+L */
#define LB_PROCESSES 1004 /* the process list box */
#define LB_PROCINFO 1005 /* the details list box */
#define ST_PROCESSES 1006 /* label "Processes :" */
#define ST_PROCINFO 1007 /* label "Process Info :" */
#define PB_REFRESH 1008 /* Refresh push button; also sent by Alt+R */
#define CMD_ENDTREE 1009 /* End tree: the selected process and its descendants (menu, Ctrl+T) */

/* Action bar submenus and commands. */
#define MI_PROCESS 5000 /* the "~Process" submenu */
#define MI_EXIT 5001 /* Exit (menu, Alt+X) */
#define MI_HELP 5002 /* the "~Help" submenu */
#define MI_GENERALHELP 5003 /* General help (menu, Alt+G, Alt+H) */
#define MI_KEYSHELP 5004 /* sent by Alt+K */
#define MI_HELPINDEX 5005 /* sent by Alt+I */
#define MI_PRODINFO 5006 /* Product information (menu, Alt+P) */
#define MI_SEPARATOR 0xFFFF /* the id every menu separator carries */
#define MI_FIND 5007 /* Find... (menu, Ctrl+F): reaches the process panel */
#define MI_FINDNEXT 5008 /* Find next (menu, F3): reaches the process panel */
#define MI_COPY 5009 /* Copy (context menu, Ctrl+C): reaches the process panel */
#define MI_BUSIEST 5010 /* Busiest (menu, Ctrl+B): reaches the process panel */
#define MI_LARGEST 5011 /* Largest (menu, Ctrl+M): reaches the process panel */
#define MI_PAUSE 5020 /* Pause: SIGSTOP to the selected process (menus, Ctrl+P) */
#define MI_CONTINUE 5021 /* Continue: SIGCONT to the selected process (menus, Ctrl+O) */
#define MI_LOWERPRIORITY 5022 /* Lower priority: nice + 1 (menus, Ctrl+L) */
#define MI_LIVEREFRESH 5023 /* Refresh every 2 seconds: a checked toggle of the Process menu */

/*
 * The context menu of the process list: Kill (PB_KILL), End tree, Pause,
 * Continue, Lower priority, Refresh (PB_REFRESH), Copy.
 */
#define MENU_PROCESS_POPUP 1003

/* The Find frame and its panel. */
#define WND_FIND 1010 /* the frame, titled "KORVELIN - Find" */
#define ID_FIND_PANEL 1011 /* the canvas inside it */
#define ST_FIND 1012 /* static text "Find :" */
#define EF_FIND 1013 /* the entry field with the text to find */
#define PB_FIND_OK 1014 /* "Ok": searches (the default button) */
#define PB_FIND_CANCEL 1015 /* "Cancel": closes the frame */

/* The Connect frame: another machine's processes over ssh. */
#define MI_CONNECT 5030 /* Connect to... (menu): reaches the process panel */
#define WND_CONNECT 1020 /* the frame, titled "KORVELIN - Connect" */
#define ID_CONNECT_PANEL 1021 /* the canvas inside it */
#define ST_CONNECT 1022 /* static text "Host :" */
#define EF_CONNECT 1023 /* the entry field with [USER@]HOST, empty for this machine */
#define PB_CONNECT_OK 1024 /* "Ok": connects (the default button) */
#define PB_CONNECT_CANCEL 1025 /* "Cancel": closes the frame */

/* Help tables. */
#define HT_KORVELIN 6144 /* help table of the main frame */
#define HST_KORVELIN 6145 /* its control-to-panel subtable */

/* Panels of the help file KORVELIN.HLP. */
#define HP_GENERAL 100 /* the program; extended help of the main frame */
#define HP_PROCESS_PANEL 101
#define HP_REFRESH 102
#define HP_KILL 103
#define HP_EXIT 104
#define HP_PROCESSES 105
#define HP_PROCINFO 106
#define HP_ENDTREE 107
#define HP_FIND 108 /* Find and Find next */
#define HP_TYPEAHEAD 109 /* typing a program's name into the process list */
#define HP_TIPS 110 /* the tips of the lines */
#define HP_FORCE_END 111 /* ending a process that ignores Kill */
#define HP_CONTEXT_COPY 112 /* the context menu and copying */
#define HP_ADMIN_END 113 /* ending another user's process as administrator */
#define HP_BUSIEST 120 /* Busiest: the process using the most CPU */
#define HP_LARGEST 121 /* Largest: the process with the most memory of its own */
#define HP_PAUSE 130 /* Pause */
#define HP_CONTINUE 131 /* Continue */
#define HP_LOWERPRIORITY 132 /* Lower priority */
#define HP_LIVEREFRESH 133 /* Refresh every 2 seconds */
#define HP_CONNECT 140 /* another machine's processes over ssh */
#define HP_LEFT_TREE 160 /* processes that left a tree while End tree was asked */
#define HP_KEYS 1000 /* keys help */

/* Strings. */
#define STR_PRODINFO_TITLE 1000 /* "Halvane - KORVELIN v1.2 Product Info" */
#define STR_MAIN_TITLE 1002 /* "Halvane - KORVELIN v1.2" */
#define STR_PRODUCT 10000 /* "KORVELIN v1.2" */
#define STR_OK 10004 /* "Ok" */
#define STR_KILL 10010 /* "Ki~ll" */
#define STR_EXIT 10011 /* "E~xit" */
#define STR_HELP 10012 /* "~Help" */
#define STR_PROCESSES 10013 /* "Processes :" */
#define STR_PROCINFO 10014 /* "Process Info :" */
#define STR_REFRESH 10015 /* "~Refresh" */
#define STR_FIND 10016 /* "Find :" */
#define STR_CANCEL 10017 /* "Cancel" */
#define STR_CONNECT_HOST 10030 /* "Host :" */

#endif /* KORVELIN_H */
