/*
 * Starts a program with the signed-in user's ordinary rights even when the installer runs
 * elevated. In that case startThroughShell asks desktopShell for the automation object of the
 * running shell, turns the arguments into one string with commandLineOf, and has the shell do the
 * start. If a step of this fails, its reason stays in the Start record and startDirectly runs the
 * program with the installer's own rights. An installer that isn't elevated goes to startDirectly
 * at once.
 */
#include "kdlaunch.h"

#include "kderror.h"
#include "kdcom_p.h"
#include "kdwin_p.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <windows.h>
#include <exdisp.h>
#include <objbase.h>
#include <oleauto.h>
#include <servprov.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>
#include <shobjidl.h>

namespace {

using KdWin::ComRef;
using KdWin::ComScope;

// A BSTR freed at the end of its scope.
class Bstr
{
public:
    // The length is passed along, so the copy doesn't depend on finding a terminator in the text.
    explicit Bstr(const QString &text)
        : m_bstr(SysAllocStringLen(KdWin::wide(text), UINT(text.size())))
    {
    }
    ~Bstr() { SysFreeString(m_bstr); }
    // A copy would hold the same BSTR, and both destructors would free it.
    Bstr(const Bstr &) = delete;
    Bstr &operator=(const Bstr &) = delete;
    BSTR get() const { return m_bstr; }

private:
    BSTR m_bstr;
};

// A VARIANT holding a string (or nothing), cleared at the end of its scope.
class StringVariant
{
public:
    explicit StringVariant(const QString &text = QString())
    {
        VariantInit(&m_variant);
        // A null text leaves the variant VT_EMPTY, as VariantInit made it; an empty but non-null
        // text becomes a BSTR of length zero.
        if (!text.isNull()) {
            V_VT(&m_variant) = VT_BSTR;
            V_BSTR(&m_variant) = SysAllocStringLen(KdWin::wide(text), UINT(text.size()));
        }
    }
    ~StringVariant() { VariantClear(&m_variant); }
    StringVariant(const StringVariant &) = delete;
    StringVariant &operator=(const StringVariant &) = delete;
    // Copies the structure only, not the string: the BSTR still belongs to this object. A receiver
    // must not clear the copy or use it after this object is gone.
    VARIANT value() const { return m_variant; }
    VARIANT *pointer() { return &m_variant; }

private:
    VARIANT m_variant;
};

QString hresultText(const char *step, HRESULT result)
{
    return QStringLiteral("%1 failed: %2").arg(QLatin1String(step), KdError::systemText(int(result)));
}

// The desktop shell's own automation object: the desktop window's view runs
// in the shell's process, with the signed-in user's ordinary token, so what it
// starts has that user's rights, not the installer's.
bool desktopShell(ComRef<IShellDispatch2> *shell, QString *why)
{
    ComRef<IShellWindows> windows;
    HRESULT hr = CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                  windows.out());
    if (FAILED(hr)) {
        *why = hresultText("ShellWindows", hr);
        return false;
    }
    // Plain VARIANTs do here, without a VariantClear: an integer and VT_EMPTY own nothing that
    // needs freeing.
    VARIANT location;
    VariantInit(&location);
    V_VT(&location) = VT_I4;
    V_I4(&location) = CSIDL_DESKTOP;
    VARIANT empty;
    VariantInit(&empty);
    long window = 0;
    ComRef<IDispatch> desktop;
    hr = windows->FindWindowSW(&location, &empty, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, desktop.put());
    // S_FALSE is a success code, so FAILED() would let "no window found" pass. Only S_OK together
    // with an object counts.
    if (hr != S_OK || !desktop) {
        *why = hr == S_FALSE ? QStringLiteral("no desktop shell window") : hresultText("FindWindowSW", hr);
        return false;
    }
    // From here each step needs the object of the one before: window, top-level browser, active
    // view, the view's background object, its folder view, the Application, and last
    // IShellDispatch2. Every step is skipped once hr holds a failure, so no unset reference is
    // used and the first error is the one reported.
    ComRef<IServiceProvider> provider;
    hr = desktop->QueryInterface(IID_IServiceProvider, provider.out());
    ComRef<IShellBrowser> browser;
    if (SUCCEEDED(hr))
        hr = provider->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.out());
    ComRef<IShellView> view;
    if (SUCCEEDED(hr))
        hr = browser->QueryActiveShellView(view.put());
    ComRef<IDispatch> background;
    if (SUCCEEDED(hr))
        hr = view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.out());
    ComRef<IShellFolderViewDual> folderView;
    if (SUCCEEDED(hr))
        hr = background->QueryInterface(IID_IShellFolderViewDual, folderView.out());
    ComRef<IDispatch> application;
    if (SUCCEEDED(hr))
        hr = folderView->get_Application(application.put());
    if (SUCCEEDED(hr))
        hr = application->QueryInterface(IID_IShellDispatch2, shell->out());
    if (FAILED(hr)) {
        *why = hresultText("the desktop shell's automation", hr);
        return false;
    }
    return true;
}

// The arguments as one command-line string, quoted by the rules of
// CommandLineToArgvW so each arrives as it was.
QString commandLineOf(const QStringList &arguments)
{
    QStringList quoted;
    for (const QString &argument : arguments) {
        // An empty argument has to be written as "" or it would vanish from the command line. One
        // without whitespace or quotes can go as it is, backslashes included, because they are
        // special only in front of a quote.
        if (!argument.isEmpty() && !argument.contains(QRegularExpression(QStringLiteral("[\\s\"]")))) {
            quoted.append(argument);
            continue;
        }
        QString out = QStringLiteral("\"");
        // Backslashes are counted, not written, until the next character shows whether they stand
        // before a quote. Before a quote they are doubled and one more escapes the quote itself:
        // a\"b has one backslash there, gets three, and comes out as "a\\\"b".
        int backslashes = 0;
        for (const QChar c : argument) {
            if (c == QLatin1Char('\\')) {
                ++backslashes;
                continue;
            }
            if (c == QLatin1Char('"'))
                out += QString(backslashes * 2 + 1, QLatin1Char('\\'));
            else
                out += QString(backslashes, QLatin1Char('\\'));
            backslashes = 0;
            out += c;
        }
        out += QString(backslashes * 2, QLatin1Char('\\'));
        out += QLatin1Char('"');
        quoted.append(out);
    }
    return quoted.join(QLatin1Char(' '));
}

bool startThroughShell(const QString &program, const QStringList &arguments, const QString &workingDir,
                       QString *why)
{
    // Declared before the shell reference so that it is destroyed after it: locals go in reverse
    // order, and COM must still be up when the interface is released.
    ComScope com;
    if (!com.usable()) {
        *why = QStringLiteral("COM is not available");
        return false;
    }
    ComRef<IShellDispatch2> shell;
    if (!desktopShell(&shell, why))
        return false;
    const Bstr file(QDir::toNativeSeparators(program));
    StringVariant args(commandLineOf(arguments));
    StringVariant directory(QDir::toNativeSeparators(workingDir));
    StringVariant operation(QStringLiteral("open"));
    VARIANT show;
    VariantInit(&show);
    V_VT(&show) = VT_I4;
    V_I4(&show) = SW_SHOWNORMAL;
    const HRESULT hr = shell->ShellExecute(file.get(), args.value(), directory.value(), operation.value(), show);
    if (FAILED(hr)) {
        *why = hresultText("ShellExecute", hr);
        return false;
    }
    return true;
}

bool startDirectly(const QString &program, const QStringList &arguments, const QString &workingDir, QString *error)
{
    // The new process inherits the installer's token, so after a failed shell start it runs
    // elevated.
    if (QProcess::startDetached(program, arguments, workingDir))
        return true;
    return KdError::fail(error, QStringLiteral("%1: cannot be started: %2")
                                    .arg(QDir::toNativeSeparators(program), KdError::systemText(int(GetLastError()))));
}

} // namespace

bool KdLaunch::startAsDesktopUser(const QString &program, const QStringList &arguments, const QString &workingDir,
                                  Start *start, QString *error)
{
    Start how;
    // The shell starts asynchronously and reports a missing program to the
    // desktop, not to us: a start that cannot work is refused here.
    if (!QFileInfo(program).isFile()) {
        // The caller may pass no Start; if it did, it gets the untouched defaults here, since no
        // route was tried.
        if (start)
            *start = how;
        return KdError::fail(error, QStringLiteral("%1: cannot be started: no such program")
                                        .arg(QDir::toNativeSeparators(program)));
    }
    if (!KdWin::isElevated()) {
        // Without elevation the installer's own rights are already the user's, so the detour
        // through the shell would gain nothing.
        how.route = Route::Direct;
    } else if (startThroughShell(program, arguments, workingDir, &how.fallbackReason)) {
        how.route = Route::DesktopUser;
    } else {
        how.route = Route::Fallback;
    }
    // Stored before the direct start, so the caller learns the route and the fallback reason even
    // when that start fails.
    if (start)
        *start = how;
    // DesktopUser means the shell has already taken the start; the short circuit keeps the program
    // from being started a second time.
    return how.route == Route::DesktopUser || startDirectly(program, arguments, workingDir, error);
}
