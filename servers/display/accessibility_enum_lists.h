// The accessibility enumerations (roles, popup types, flags, actions, live modes, scroll units and
// hints), each as one list of its members and values. Both the accessibility server and the
// display server declare their own enumeration types from these lists, so the two sets cannot
// drift apart; values cross between them unchanged.
#pragma once

// ZN_ACCESSIBILITY_ENUM_<Name>(V) calls V(MEMBER, VALUE) for every member, in registration order.

#define ZN_ACCESSIBILITY_ENUM_AccessibilityRole(V) \
	V(ROLE_UNKNOWN, 0) \
	V(ROLE_DEFAULT_BUTTON, 1) \
	V(ROLE_AUDIO, 2) \
	V(ROLE_VIDEO, 3) \
	V(ROLE_STATIC_TEXT, 4) \
	V(ROLE_CONTAINER, 5) \
	V(ROLE_PANEL, 6) \
	V(ROLE_BUTTON, 7) \
	V(ROLE_LINK, 8) \
	V(ROLE_CHECK_BOX, 9) \
	V(ROLE_RADIO_BUTTON, 10) \
	V(ROLE_CHECK_BUTTON, 11) \
	V(ROLE_SCROLL_BAR, 12) \
	V(ROLE_SCROLL_VIEW, 13) \
	V(ROLE_SPLITTER, 14) \
	V(ROLE_SLIDER, 15) \
	V(ROLE_SPIN_BUTTON, 16) \
	V(ROLE_PROGRESS_INDICATOR, 17) \
	V(ROLE_TEXT_FIELD, 18) \
	V(ROLE_MULTILINE_TEXT_FIELD, 19) \
	V(ROLE_COLOR_PICKER, 20) \
	V(ROLE_TABLE, 21) \
	V(ROLE_CELL, 22) \
	V(ROLE_ROW, 23) \
	V(ROLE_ROW_GROUP, 24) \
	V(ROLE_ROW_HEADER, 25) \
	V(ROLE_COLUMN_HEADER, 26) \
	V(ROLE_TREE, 27) \
	V(ROLE_TREE_ITEM, 28) \
	V(ROLE_LIST, 29) \
	V(ROLE_LIST_ITEM, 30) \
	V(ROLE_LIST_BOX, 31) \
	V(ROLE_LIST_BOX_OPTION, 32) \
	V(ROLE_TAB_BAR, 33) \
	V(ROLE_TAB, 34) \
	V(ROLE_TAB_PANEL, 35) \
	V(ROLE_MENU_BAR, 36) \
	V(ROLE_MENU, 37) \
	V(ROLE_MENU_ITEM, 38) \
	V(ROLE_MENU_ITEM_CHECK_BOX, 39) \
	V(ROLE_MENU_ITEM_RADIO, 40) \
	V(ROLE_IMAGE, 41) \
	V(ROLE_WINDOW, 42) \
	V(ROLE_TITLE_BAR, 43) \
	V(ROLE_DIALOG, 44) \
	V(ROLE_TOOLTIP, 45) \
	V(ROLE_REGION, 46) \
	V(ROLE_TEXT_RUN, 47)

#define ZN_ACCESSIBILITY_ENUM_AccessibilityPopupType(V) \
	V(POPUP_MENU, 0) \
	V(POPUP_LIST, 1) \
	V(POPUP_TREE, 2) \
	V(POPUP_DIALOG, 3)

#define ZN_ACCESSIBILITY_ENUM_AccessibilityFlags(V) \
	V(FLAG_HIDDEN, 0) \
	V(FLAG_MULTISELECTABLE, 1) \
	V(FLAG_REQUIRED, 2) \
	V(FLAG_VISITED, 3) \
	V(FLAG_BUSY, 4) \
	V(FLAG_MODAL, 5) \
	V(FLAG_TOUCH_PASSTHROUGH, 6) \
	V(FLAG_READONLY, 7) \
	V(FLAG_DISABLED, 8) \
	V(FLAG_CLIPS_CHILDREN, 9)

#define ZN_ACCESSIBILITY_ENUM_AccessibilityAction(V) \
	V(ACTION_CLICK, 0) \
	V(ACTION_FOCUS, 1) \
	V(ACTION_BLUR, 2) \
	V(ACTION_COLLAPSE, 3) \
	V(ACTION_EXPAND, 4) \
	V(ACTION_DECREMENT, 5) \
	V(ACTION_INCREMENT, 6) \
	V(ACTION_HIDE_TOOLTIP, 7) \
	V(ACTION_SHOW_TOOLTIP, 8) \
	V(ACTION_SET_TEXT_SELECTION, 9) \
	V(ACTION_REPLACE_SELECTED_TEXT, 10) \
	V(ACTION_SCROLL_BACKWARD, 11) \
	V(ACTION_SCROLL_DOWN, 12) \
	V(ACTION_SCROLL_FORWARD, 13) \
	V(ACTION_SCROLL_LEFT, 14) \
	V(ACTION_SCROLL_RIGHT, 15) \
	V(ACTION_SCROLL_UP, 16) \
	V(ACTION_SCROLL_INTO_VIEW, 17) \
	V(ACTION_SCROLL_TO_POINT, 18) \
	V(ACTION_SET_SCROLL_OFFSET, 19) \
	V(ACTION_SET_VALUE, 20) \
	V(ACTION_SHOW_CONTEXT_MENU, 21) \
	V(ACTION_CUSTOM, 22)

#define ZN_ACCESSIBILITY_ENUM_AccessibilityLiveMode(V) \
	V(LIVE_OFF, 0) \
	V(LIVE_POLITE, 1) \
	V(LIVE_ASSERTIVE, 2)

#define ZN_ACCESSIBILITY_ENUM_AccessibilityScrollUnit(V) \
	V(SCROLL_UNIT_ITEM, 0) \
	V(SCROLL_UNIT_PAGE, 1)

#define ZN_ACCESSIBILITY_ENUM_AccessibilityScrollHint(V) \
	V(SCROLL_HINT_TOP_LEFT, 0) \
	V(SCROLL_HINT_BOTTOM_RIGHT, 1) \
	V(SCROLL_HINT_TOP_EDGE, 2) \
	V(SCROLL_HINT_BOTTOM_EDGE, 3) \
	V(SCROLL_HINT_LEFT_EDGE, 4) \
	V(SCROLL_HINT_RIGHT_EDGE, 5)

// The seven enumerations, in registration order.
#define ZN_ACCESSIBILITY_ENUMERATIONS(E) \
	E(AccessibilityRole) \
	E(AccessibilityPopupType) \
	E(AccessibilityFlags) \
	E(AccessibilityAction) \
	E(AccessibilityLiveMode) \
	E(AccessibilityScrollUnit) \
	E(AccessibilityScrollHint)
