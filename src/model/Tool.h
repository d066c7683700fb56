#pragma once

// The drawing tools, in toolbar order.
enum class Tool { pen, highlighter, eraser, text, move };
