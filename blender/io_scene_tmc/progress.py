# SPDX-License-Identifier: GPL-3.0-or-later
"""Blender's progress indicator and wait cursor while tmckit runs, and tmckit's messages as reports."""

import contextlib


@contextlib.contextmanager
def busy(context, steps):
    """Shows progress over steps (call the result with the step done) and the wait cursor."""
    wm = context.window_manager
    window = context.window
    wm.progress_begin(0, max(steps, 1))
    if window:
        window.cursor_modal_set('WAIT')
    try:
        yield wm.progress_update
    finally:
        if window:
            window.cursor_modal_restore()
        wm.progress_end()


_MAX_WARNINGS = 12


def report_warnings(operator, result):
    """tmckit's warning lines as warnings (the first few; one line counts the rest)."""
    warnings = result.warnings()
    for line in warnings[:_MAX_WARNINGS]:
        operator.report({'WARNING'}, line)
    if len(warnings) > _MAX_WARNINGS:
        operator.report({'WARNING'}, "and %d more warnings from tmckit" % (len(warnings) - _MAX_WARNINGS))
