# Checks for and installs the local container engine: WSL2 with a small Linux distribution that
# runs the container runtime (nerdctl + containerd).
#   -Check          test only, change nothing
#   -Yes            install without asking (the program runs this elevated)
#   -LogDir <dir>   where "engine-setup-<time>.log" is written
# Exit codes: 0 done, 2 Windows must restart, 3 administrator rights missing, 4 failed part-way.
param([switch]$Check, [switch]$Yes, [string]$LogDir = "$env:LOCALAPPDATA\Kestrova\logs")

$ErrorActionPreference = 'Stop'
$Distro = 'ks-engine'

function Test-Engine {
    if (-not (Get-Command wsl.exe -ErrorAction SilentlyContinue)) { return 1 }
    & wsl.exe --status *> $null
    if ($LASTEXITCODE -ne 0) { return 1 }
    & wsl.exe -d $Distro -- nerdctl version *> $null
    if ($LASTEXITCODE -ne 0) { return 1 }
    return 0
}

if ($Check) {
    if ((Get-ItemProperty 'HKLM:\SOFTWARE\Kestrova\Engine' -ErrorAction SilentlyContinue).RebootPending) { exit 2 }
    exit (Test-Engine)
}

New-Item -ItemType Directory -Force -Path $LogDir | Out-Null
$Log = Join-Path $LogDir ("engine-setup-" + (Get-Date -Format 'yyyyMMdd-HHmmss') + ".log")
Start-Transcript -Path $Log | Out-Null
try {
    $principal = New-Object Security.Principal.WindowsPrincipal([Security.Principal.WindowsIdentity]::GetCurrent())
    if (-not $principal.IsInRole([Security.Principal.WindowsBuiltInRole]::Administrator)) {
        Write-Output 'ERROR: administrator rights are needed'
        exit 3
    }
    if (-not $Yes) {
        Write-Output 'ERROR: run with -Yes to install'
        exit 4
    }
    $wsl = Get-WindowsOptionalFeature -Online -FeatureName Microsoft-Windows-Subsystem-Linux
    $vmp = Get-WindowsOptionalFeature -Online -FeatureName VirtualMachinePlatform
    if ($wsl.State -ne 'Enabled' -or $vmp.State -ne 'Enabled') {
        Enable-WindowsOptionalFeature -Online -NoRestart -FeatureName Microsoft-Windows-Subsystem-Linux | Out-Null
        Enable-WindowsOptionalFeature -Online -NoRestart -FeatureName VirtualMachinePlatform | Out-Null
        New-Item -Force -Path 'HKLM:\SOFTWARE\Kestrova\Engine' | Out-Null
        Set-ItemProperty -Path 'HKLM:\SOFTWARE\Kestrova\Engine' -Name RebootPending -Value 1 -Type DWord
        Write-Output 'Windows features enabled; a restart is needed'
        exit 2
    }
    Remove-ItemProperty -Path 'HKLM:\SOFTWARE\Kestrova\Engine' -Name RebootPending -ErrorAction SilentlyContinue
    & wsl.exe --set-default-version 2
    & wsl.exe -d $Distro -- true *> $null
    if ($LASTEXITCODE -ne 0) {
        & wsl.exe --install -d Debian --name $Distro --no-launch
        if ($LASTEXITCODE -ne 0) { Write-Output 'ERROR: the Linux distribution could not be installed'; exit 4 }
    }
    & wsl.exe -d $Distro -u root -- sh -c 'apt-get update && apt-get install -y containerd nerdctl'
    if ($LASTEXITCODE -ne 0) { Write-Output 'ERROR: the container runtime could not be installed'; exit 4 }
    exit (Test-Engine)
} catch {
    Write-Output ("ERROR: " + $_.Exception.Message)
    exit 4
} finally {
    Stop-Transcript | Out-Null
}
