#pragma once

#include <QtCore/qglobal.h>

// The package build makes the controls a shared library; the self-contained build links
// them statically and needs no decoration.
#if defined(TARNEL_CONTROLS_SHARED)
#if defined(TARNEL_CONTROLS_BUILDING)
#define TARNEL_CONTROLS_EXPORT Q_DECL_EXPORT
#else
#define TARNEL_CONTROLS_EXPORT Q_DECL_IMPORT
#endif
#else
#define TARNEL_CONTROLS_EXPORT
#endif
