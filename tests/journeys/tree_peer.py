"""A program's accessibility tree on a bus, for the rig's own check (signals_check.py): it serves the
tree it is given as the toolkit's bridge serves a window's (the Accessible interface with its
properties, and the action, text, editable-text and component interfaces of the controls that have
them), and takes changes from the check (a name, a state, a
control going away) on an interface of its own. It counts the calls it serves, by method.

    python3 tree_peer.py BUS_ADDRESS TREE_JSON

TREE_JSON: {"controls": {path: {"role": number, "name": text, "states": [bit, ...], "children": [path,
...], "actions": [name, ...], "text": text}}}; the application's own control is the path "root". Prints
its unique name once it serves."""

import json
import sys

from gi.repository import Gio, GLib

PREFIX = "/org/a11y/atspi/accessible/"
INTERFACES = """<node>
<interface name="org.a11y.atspi.Accessible">
  <property name="Name" type="s" access="read"/>
  <property name="Description" type="s" access="read"/>
  <property name="Parent" type="(so)" access="read"/>
  <property name="ChildCount" type="i" access="read"/>
  <method name="GetChildren"><arg direction="out" type="a(so)"/></method>
  <method name="GetChildAtIndex"><arg direction="in" type="i"/><arg direction="out" type="(so)"/></method>
  <method name="GetState"><arg direction="out" type="au"/></method>
  <method name="GetRole"><arg direction="out" type="u"/></method>
  <method name="GetRoleName"><arg direction="out" type="s"/></method>
  <method name="GetInterfaces"><arg direction="out" type="as"/></method>
</interface>
<interface name="org.a11y.atspi.Action">
  <property name="NActions" type="i" access="read"/>
  <method name="GetActions"><arg direction="out" type="a(sss)"/></method>
  <method name="GetName"><arg direction="in" type="i"/><arg direction="out" type="s"/></method>
  <method name="DoAction"><arg direction="in" type="i"/><arg direction="out" type="b"/></method>
</interface>
<interface name="org.a11y.atspi.Text">
  <method name="GetText">
    <arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="out" type="s"/>
  </method>
</interface>
<interface name="org.a11y.atspi.EditableText">
  <method name="SetTextContents"><arg direction="in" type="s"/><arg direction="out" type="b"/></method>
</interface>
<interface name="org.a11y.atspi.Component">
  <method name="GetExtents"><arg direction="in" type="u"/><arg direction="out" type="(iiii)"/></method>
  <method name="GrabFocus"><arg direction="out" type="b"/></method>
</interface>
<interface name="org.example.TreePeer">
  <method name="Change">
    <arg direction="in" type="s" name="path"/><arg direction="in" type="s" name="what"/>
    <arg direction="in" type="s" name="value"/>
  </method>
  <method name="Calls"><arg direction="out" type="a{su}"/></method>
  <method name="Done"><arg direction="out" type="as"/></method>
</interface>
</node>"""


def main():
    address, tree = sys.argv[1], json.loads(sys.argv[2])
    controls = tree["controls"]
    connection = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    me = connection.get_unique_name()
    info = {interface.name: interface for interface in Gio.DBusNodeInfo.new_for_xml(INTERFACES).interfaces}
    calls = {}
    # What the check's presses and edits did, in order.
    done = []
    parents = {child: path for path, control in controls.items() for child in control.get("children", [])}

    def reference(path):
        return (me, PREFIX + path) if path is not None else ("", "/org/a11y/atspi/null")

    def interfaces_of(path):
        control = controls[path]
        names = ["org.a11y.atspi.Accessible", "org.a11y.atspi.Component"]
        if "actions" in control:
            names.append("org.a11y.atspi.Action")
        if "text" in control:
            names += ["org.a11y.atspi.Text", "org.a11y.atspi.EditableText"]
        return names

    def method(_connection, _sender, object_path, interface, name, parameters, invocation):
        calls[name] = calls.get(name, 0) + 1
        path = object_path[len(PREFIX):]
        if interface == "org.example.TreePeer":
            if name == "Calls":
                invocation.return_value(GLib.Variant("(a{su})", (calls,)))
            elif name == "Done":
                invocation.return_value(GLib.Variant("(as)", (done,)))
            else:
                target, what, value = parameters.unpack()
                if what == "gone":
                    controls.pop(target, None)
                    for control in controls.values():
                        if target in control.get("children", []):
                            control["children"].remove(target)
                elif what == "states":
                    controls[target]["states"] = json.loads(value)
                else:
                    controls[target][what] = value
                invocation.return_value(None)
            return
        if path not in controls or interface not in interfaces_of(path):
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownObject", f"no {interface} at {object_path}")
            return
        control = controls[path]
        if name == "GetChildren":
            value = GLib.Variant("(a(so))", ([reference(child) for child in control.get("children", [])],))
        elif name == "GetChildAtIndex":
            children = control.get("children", [])
            index = parameters.unpack()[0]
            value = GLib.Variant("((so))", (reference(children[index] if 0 <= index < len(children) else None),))
        elif name == "GetState":
            words = [0, 0]
            for bit in control.get("states", []):
                words[bit // 32] |= 1 << (bit % 32)
            value = GLib.Variant("(au)", (words,))
        elif name == "GetRole":
            value = GLib.Variant("(u)", (control["role"],))
        elif name == "GetRoleName":
            value = GLib.Variant("(s)", (f"role {control['role']}",))
        elif name == "GetInterfaces":
            value = GLib.Variant("(as)", (interfaces_of(path),))
        elif name == "GetActions":
            value = GLib.Variant("(a(sss))", ([(action, "", "") for action in control["actions"]],))
        elif name == "GetName":
            value = GLib.Variant("(s)", (control["actions"][parameters.unpack()[0]],))
        elif name == "DoAction":
            done.append(f"{path} {control['actions'][parameters.unpack()[0]]}")
            value = GLib.Variant("(b)", (True,))
        elif name == "GetText":
            start, end = parameters.unpack()
            value = GLib.Variant("(s)", (control["text"][start:None if end < 0 else end],))
        elif name == "SetTextContents":
            control["text"] = parameters.unpack()[0]
            done.append(f"{path} text {control['text']}")
            value = GLib.Variant("(b)", (True,))
        elif name == "GetExtents":
            value = GLib.Variant("((iiii))", (tuple(control.get("box", (0, 0, 10, 10))),))
        else:
            done.append(f"{path} focus")
            value = GLib.Variant("(b)", (True,))
        invocation.return_value(value)

    def read(_connection, _sender, object_path, interface, name):
        calls[f"Get {name}"] = calls.get(f"Get {name}", 0) + 1
        path = object_path[len(PREFIX):]
        if path not in controls:
            raise GLib.Error(f"no control at {object_path}")
        control = controls[path]
        if name == "Name":
            return GLib.Variant("s", control.get("name", ""))
        if name == "Description":
            return GLib.Variant("s", control.get("description", ""))
        if name == "Parent":
            return GLib.Variant("(so)", reference(parents.get(path)))
        if name == "ChildCount":
            return GLib.Variant("i", len(control.get("children", [])))
        return GLib.Variant("i", len(control.get("actions", [])))

    for path in list(controls):
        for interface in info.values():
            connection.register_object(PREFIX + path, interface, method, read, None)
    print(me, flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
