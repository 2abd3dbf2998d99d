// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

// Gives a widget its own proxy of the style it has, so that the proxy changes only this widget
// and dies with it.
template<typename Proxy> void SetOwnStyle(QWidget *widget)
{
    auto *proxy = new Proxy(QStyleFactory::create(widget->style()->name()));
    proxy->setParent(widget);
    widget->setStyle(proxy);
}
