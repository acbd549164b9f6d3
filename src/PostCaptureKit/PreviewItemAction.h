#pragma once

/// What the user can ask of a card (PreviewItem::Action).
enum class PreviewItemAction { copy, save, showInFinder, open, edit, pin, close };
