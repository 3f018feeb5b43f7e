<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>MainWindow</name>
    <message>
        <source>Setup</source>
        <translation>安装包</translation>
    </message>
    <message>
        <source>%1 Setup</source>
        <translation>%1安装包</translation>
    </message>
    <message>
        <source>Setuping...</source>
        <translation>安装中...</translation>
    </message>
</context>
<context>
    <name>KdInitCustomActionItem</name>
    <message>
        <source>Choose folder</source>
        <translation>选择文件夹</translation>
    </message>
    <message>
        <source>Installation folder</source>
        <translation>安装目录</translation>
    </message>
    <message>
        <source>not enough space</source>
        <translation>空间不足</translation>
    </message>
    <message>
        <source>Form</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PushButton</source>
        <translation>安装</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>安装目录：</translation>
    </message>
    <message>
        <source>availble space:%1</source>
        <translation>可用空间:%1</translation>
    </message>
    <message>
        <source>back</source>
        <translation>返回</translation>
    </message>
    <message>
        <source>need space:%1</source>
        <translation>需要空间:%1</translation>
    </message>
    <message>
        <source>ptn</source>
        <translation>返回</translation>
    </message>
    <message>
        <source>setup</source>
        <translation>安装</translation>
    </message>
    <message>
        <source>Please choose an installation folder</source>
        <translation>请选择安装目录</translation>
    </message>
</context>
<context>
    <name>KdInitDefaultActionItem</name>
    <message>
        <source>I agree to the software licensing and service agreement</source>
        <translation>我已阅读并同意软件许可及服务协议</translation>
    </message>
    <message>
        <source>Please agree to the software licensing and service agreement first</source>
        <translation>请先同意软件许可及服务协议</translation>
    </message>
    <message>
        <source>&lt;Software licensing and service agreement&gt;</source>
        <translation>《软件许可及服务协议》</translation>
    </message>
    <message>
        <source>Form</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PushButton</source>
        <translation>一键安装</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>已阅读并同意</translation>
    </message>
    <message>
        <source>agreed</source>
        <translation>已阅读并同意</translation>
    </message>
    <message>
        <source>custom setup &gt;</source>
        <translation>自定义安装</translation>
    </message>
    <message>
        <source>one key setup</source>
        <translation>一键安装</translation>
    </message>
</context>
<context>
    <name>KdLicensePage</name>
    <message>
        <source>I known</source>
        <translation>我知道了</translation>
    </message>
    <message>
        <source>Software licensing and service agreement</source>
        <translation>软件许可及服务协议</translation>
    </message>
</context>
<context>
    <name>KdSetUpFinishedPage</name>
    <message>
        <source>There is not enough free space on the disk.</source>
        <translation>磁盘空间不足。</translation>
    </message>
    <message>
        <source>The installation folder cannot be written to.</source>
        <translation>无法写入安装目录。</translation>
    </message>
    <message>
        <source>The installation package is damaged.</source>
        <translation>安装包已损坏。</translation>
    </message>
    <message>
        <source>Another installation of this product is running.</source>
        <translation>本产品的另一个安装程序正在运行。</translation>
    </message>
    <message>
        <source>The installer&apos;s configuration cannot be used.</source>
        <translation>安装配置无法使用。</translation>
    </message>
    <message>
        <source>An unexpected error occurred.</source>
        <translation>发生了意外错误。</translation>
    </message>
    <message>
        <source>Log file:</source>
        <translation>日志文件：</translation>
    </message>
    <message>
        <source>Immediate experience</source>
        <translation>立即体验</translation>
    </message>
    <message>
        <source>close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>setup fail</source>
        <translation>安装失败</translation>
    </message>
    <message>
        <source>setup success</source>
        <translation>安装成功</translation>
    </message>
    <message>
        <source>Files you added to the earlier version were kept in: %1</source>
        <translation>您在旧版本中添加的文件已保留在：%1</translation>
    </message>
    <message>
        <source>Files of the earlier version that are in use will be removed when the computer restarts: %1</source>
        <translation>旧版本中正在使用的文件将在计算机重新启动时删除：%1</translation>
    </message>
    <message>
        <source>Files of the earlier version could not be removed: %1</source>
        <translation>旧版本的部分文件无法删除：%1</translation>
    </message>
    <message numerus="yes">
        <source> and %n more</source>
        <translation>
            <numerusform>，另有 %n 个</numerusform>
        </translation>
    </message>
    <message>
        <source>No desktop shortcut was created: %1</source>
        <translation>未创建桌面快捷方式：%1</translation>
    </message>
    <message>
        <source>this system has no desktop folder</source>
        <translation>此系统没有桌面文件夹</translation>
    </message>
    <message>
        <source>Open folder</source>
        <translation>打开文件夹</translation>
    </message>
    <message>
        <source>Open the log folder</source>
        <translation>打开日志所在文件夹</translation>
    </message>
</context>
<context>
    <name>KdSetUpPage</name>
    <message>
        <source>More fluent, dexterous, stable</source>
        <translation>更流畅，更轻巧，更稳定</translation>
    </message>
    <message>
        <source>Velmo live</source>
        <translation>Lumenhall</translation>
    </message>
    <message>
        <source>Installation progress</source>
        <translation>安装进度</translation>
    </message>
    <message>
        <source>Finishing the installation...</source>
        <translation>正在完成安装...</translation>
    </message>
</context>
<context>
    <name>KdInitalPage</name>
    <message>
        <source>Not enough space: %1 needed, %2 free</source>
        <translation>空间不足：需要 %1，可用 %2</translation>
    </message>
    <message>
        <source>Another installation of this product is running.</source>
        <translation>本产品的另一个安装程序正在运行。</translation>
    </message>
</context>
<context>
    <name>KdTitleBar</name>
    <message>
        <source>Minimize</source>
        <translation>最小化</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>KdUninstallWindow</name>
    <message>
        <source>Uninstaller</source>
        <translation>卸载程序</translation>
    </message>
    <message>
        <source>%1 Uninstaller</source>
        <translation>%1卸载程序</translation>
    </message>
    <message>
        <source>Remove this program from this computer?</source>
        <translation>确定要从此电脑中移除此程序吗？</translation>
    </message>
    <message>
        <source>Remove %1 from this computer?</source>
        <translation>确定要从此电脑中移除%1吗？</translation>
    </message>
    <message>
        <source>Also remove the files I added</source>
        <translation>同时删除我添加的文件</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Uninstall</source>
        <translation>卸载</translation>
    </message>
    <message>
        <source>Uninstalling...</source>
        <translation>正在卸载...</translation>
    </message>
    <message>
        <source>Uninstall progress</source>
        <translation>卸载进度</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Log file:</source>
        <translation>日志文件：</translation>
    </message>
    <message>
        <source>Log file</source>
        <translation>日志文件</translation>
    </message>
    <message>
        <source>Some of what was installed could not be removed. Close the program and run the uninstaller again.</source>
        <translation>部分已安装的内容无法删除。请关闭该程序后再次运行卸载程序。</translation>
    </message>
    <message>
        <source>The record of the installed files is damaged or missing, so nothing was removed.</source>
        <translation>安装文件的记录已损坏或缺失，因此未删除任何内容。</translation>
    </message>
    <message>
        <source>An installation of this program is running, so nothing was removed. Try again once it has finished.</source>
        <translation>此程序正在安装，因此未删除任何内容。请在安装完成后重试。</translation>
    </message>
    <message>
        <source>This uninstaller does not belong to the installation here, so nothing was removed.</source>
        <translation>此卸载程序不属于这里的安装，因此未删除任何内容。</translation>
    </message>
    <message>
        <source>The uninstallation failed.</source>
        <translation>卸载失败。</translation>
    </message>
    <message>
        <source>Uninstalled</source>
        <translation>卸载完成</translation>
    </message>
    <message>
        <source>Uninstall failed</source>
        <translation>卸载失败</translation>
    </message>
    <message>
        <source>Kept, as the installation did not put them there: %1</source>
        <translation>以下内容不是安装时放入的，已保留：%1</translation>
    </message>
</context>
</TS>
