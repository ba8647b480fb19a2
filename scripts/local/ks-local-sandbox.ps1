# Provisions and starts the local sandbox container in the engine's distribution. Reports
# "PROGRESS <phase> <percent> <text>" lines; exits 0 once the container runs.
# The sandbox's port is published on the loopback address only.
$ErrorActionPreference = 'Stop'
$Distro = 'ks-engine'
$Image = 'kestrova/ks-sandbox:standard'
$Name = 'ks-sandbox'
$Shared = Join-Path $env:USERPROFILE 'kestrova-files'

function Run([string[]]$Arguments) {
    & wsl.exe -d $Distro -u root -- @Arguments
    return $LASTEXITCODE
}

try {
    New-Item -ItemType Directory -Force -Path $Shared | Out-Null
    Write-Output 'PROGRESS start 5 checking the container runtime'
    if ((Run @('nerdctl', 'version')) -ne 0) { Write-Output 'ERROR: the container engine is not installed'; exit 1 }
    if ((Run @('nerdctl', 'image', 'inspect', $Image)) -ne 0) {
        Write-Output 'PROGRESS download 0 fetching the sandbox image'
        if ((Run @('nerdctl', 'pull', $Image)) -ne 0) { Write-Output 'ERROR: the sandbox image could not be downloaded'; exit 1 }
        Write-Output 'PROGRESS import 80 the sandbox image is in place'
    }
    Run @('nerdctl', 'rm', '-f', $Name) | Out-Null
    Write-Output 'PROGRESS start 90 starting the sandbox'
    $mount = (& wsl.exe -d $Distro -- wslpath -a $Shared).Trim()
    $code = Run @('nerdctl', 'run', '-d', '--name', $Name, '--restart', 'unless-stopped',
                  '-p', '127.0.0.1:9090:9090', '-v', "${mount}:/kestrova-files", $Image)
    if ($code -ne 0) { Write-Output 'ERROR: the sandbox container did not start'; exit 1 }
    Write-Output 'PROGRESS start 100 the sandbox runs'
    exit 0
} catch {
    Write-Output ("ERROR: " + $_.Exception.Message)
    exit 1
}
