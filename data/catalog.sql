-- The catalog MIRDO ships: a serial device server with two network sockets
-- (SOCKA, SOCKB) and a CAN gateway. The build turns this file into data.db
-- with the sqlite3 tool; edit it here, never the built file.
--
-- Rules the program relies on (mirdo-cli catalog --check enforces them):
--  * category names and command words use only letters, digits and "_";
--  * a top-level category is owned by "Dev"; categories nest at most five deep;
--  * a category that has sub-categories needs a name sorting after "Dev"
--    (byte order), or the grid meets the child first and shows it at the top;
--  * param_type is one of TcxComboBoxProperties (list that also takes typed
--    text), TcxRadioGroupProperties (fixed choices) or TcxTextEditProperties;
--  * param_optional is the comma-separated list of choices; blanks separate
--    choices too.

PRAGMA foreign_keys = OFF;
BEGIN TRANSACTION;

-- The schema exactly as the program creates it on a new file, then the
-- caption columns its start-up adds.
CREATE TABLE IF NOT EXISTS "category" (
	"catg_id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
	"catg_name" varchar NOT NULL,
	"catg_caption" varchar,
	"catg_hint" varchar,
	"catg_own_category" varchar NOT NULL,
	"catg_order" REAL NOT NULL,
	"catg_enable" INTEGER,
	"catg_visible" INTEGER,
	"catg_expand" INTEGER DEFAULT 0,
	CONSTRAINT "分类名" UNIQUE ("catg_name" ASC)
);
CREATE TABLE IF NOT EXISTS "cmd" (
	"cmd_id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
	"cmd_name" varchar NOT NULL,
	"cmd_own_category" varchar NOT NULL,
	"cmd_order" REAL NOT NULL,
	CONSTRAINT "命令字" UNIQUE ("cmd_name" ASC)
);
CREATE TABLE IF NOT EXISTS "param" (
	"param_id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
	"param_name" varchar NOT NULL,
	"param_caption" varchar,
	"param_hint" varchar,
	"param_type" varchar,
	"param_optional" varchar,
	"param_def" varchar,
	"param_own_cmd" varchar,
	"param_order" REAL NOT NULL
);
CREATE TABLE IF NOT EXISTS "perform" (
	"pfm_name" varchar NOT NULL,
	"pfm_caption" varchar,
	"pfm_bolda" INTEGER NOT NULL DEFAULT 0,
	"pfm_content" varchar,
	"pfm_order" REAL NOT NULL,
	PRIMARY KEY ("pfm_name" ASC)
);
CREATE TABLE IF NOT EXISTS "option" (
	"opt_key" varchar NOT NULL,
	"opt_value" varchar NOT NULL,
	"opt_caption" varchar,
	"opt_type" varchar,
	PRIMARY KEY ("opt_key" ASC)
);
ALTER TABLE "category" ADD "catg_caption_en" varchar;
ALTER TABLE "param" ADD "param_caption_en" varchar;
ALTER TABLE "perform" ADD "pfm_caption_en" varchar;
ALTER TABLE "cmd" ADD "cmd_readonly" INTEGER NOT NULL DEFAULT 0;

-- Branding texts and feature switches ("1" on, anything else off).
INSERT INTO "option" ("opt_key", "opt_value", "opt_caption", "opt_type") VALUES
	('company_name',       'Zerva IOT',                        '公司名称',   'OEM'),
	('company_short_name', 'Zerva',                            '公司短名称', 'OEM'),
	('website',            'https://www.example.com/',         '网址',       'OEM'),
	('technical_support',  'https://www.example.com/support/', '技术支持',   'OEM'),
	('product_name',       'MIRDO',                            '产品名称',   'OEM'),
	('eth_fw_up_enable',   '1', 'ETH固件升级（1:启用 0:禁用）',  'SYS'),
	('fw_up_enable',       '1', '固件升级（1:启用 0:禁用）',     'SYS'),
	('use_uart_enable',    '1', '通过串口操作（1:启用 0:禁用）', 'SYS'),
	('use_udp_enable',     '1', '通过网络操作（1:启用 0:禁用）', 'SYS'),
	('default_use_udp',    '1', '默认用UDP（1:是 0:否）',        'SYS'),
	('multi_lang_enable',  '1', '切换语言（1:启用 0:禁用）',     'SYS'),
	('encfg_enable',       '1', '进入配置状态（1:显示 0:隐藏）', 'SYS'),
	('entm_enable',        '1', '退出配置状态（1:显示 0:隐藏）', 'SYS'),
	('auto_send_e',        '1', '自动发送 AT+E（1:是 0:否）',    'CMD');

-- Categories: the tree under the device row. catg_expand 0 starts collapsed
-- (and a full read skips its commands until it is opened).
INSERT INTO "category" ("catg_name", "catg_caption", "catg_caption_en", "catg_hint",
                        "catg_own_category", "catg_order", "catg_enable", "catg_visible", "catg_expand") VALUES
	('Basic', '设备信息',     'Device',           '版本、MAC、名称与网页登录 / Version, MAC, name and web login', 'Dev',   1, 1, 1, 1),
	('Net',   '网络设置',     'Network',          'WAN口地址与DNS / WAN port address and DNS',                    'Dev',   2, 1, 1, 1),
	('Lan',   'LAN口设置',    'LAN port',         'LAN口地址与DHCP服务 / LAN port address and DHCP server',       'Net',   1, 1, 1, 0),
	('Uart',  '串口设置',     'Serial port',      '串口参数与打包规则 / Serial format and packing',               'Dev',   3, 1, 1, 1),
	('SockA', '网络通道A',    'Socket A',         '第一路网络连接 / First network connection',                    'Dev',   4, 1, 1, 1),
	('Reg',   '注册包与心跳', 'Registry & heartbeat', '连接建立时及空闲时发送的数据 / Data sent on connect and when idle', 'SockA', 1, 1, 1, 0),
	('SockB', '网络通道B',    'Socket B',         '第二路网络连接（客户端）/ Second network connection (client)', 'Dev',   5, 1, 1, 1),
	('Can',   'CAN总线',      'CAN bus',          'CAN接口参数与转换方式 / CAN interface and conversion',         'Dev',   6, 1, 1, 1),
	('Adv',   '高级设置',     'Advanced',         '看门狗与协议转换 / Watchdog and protocol gateway',             'Dev',   7, 1, 1, 0);

-- Commands: the AT word after "AT+", the category that shows it, its place there.
INSERT INTO "cmd" ("cmd_name", "cmd_own_category", "cmd_order") VALUES
	('VER',       'Basic', 1),
	('MAC',       'Basic', 2),
	('MID',       'Basic', 3),
	('USER',      'Basic', 4),
	('WEBPORT',   'Basic', 5),
	('PLANG',     'Basic', 6),
	('WANN',      'Net',   1),
	('DNS',       'Net',   2),
	('LANN',      'Lan',   1),
	('DHCPS',     'Lan',   2),
	('UART',      'Uart',  1),
	('UARTFT',    'Uart',  2),
	('UARTFL',    'Uart',  3),
	('UARTCLBUF', 'Uart',  4),
	('RFCEN',     'Uart',  5),
	('SOCKA',     'SockA', 1),
	('SOCKPORTA', 'SockA', 2),
	('SOCKLKA',   'SockA', 3),
	('MAXSK',     'SockA', 4),
	('TCPTO',     'SockA', 5),
	('REGEN',     'Reg',   1),
	('REGUSR',    'Reg',   2),
	('HEART',     'Reg',   3),
	('SOCKBEN',   'SockB', 1),
	('SOCKB',     'SockB', 2),
	('SOCKPORTB', 'SockB', 3),
	('SOCKLKB',   'SockB', 4),
	('CANBAUD',   'Can',   1),
	('CANMODE',   'Can',   2),
	('CANTM',     'Can',   3),
	('CANFLT',    'Can',   4),
	('CANRES',    'Can',   5),
	('RSTIM',     'Adv',   1),
	('MODTCP',    'Adv',   2);

-- What the module reports but never takes: its version, its MAC and the link
-- states of its sockets. The grid shows them without an editor and
-- "[Set all parameters]" leaves them out.
UPDATE "cmd" SET "cmd_readonly" = 1 WHERE "cmd_name" IN ('VER', 'MAC', 'SOCKLKA', 'SOCKLKB');

-- Parameters, in the order the module lists them after "+OK=".
INSERT INTO "param" ("param_own_cmd", "param_order", "param_name", "param_caption", "param_caption_en",
                     "param_hint", "param_type", "param_optional", "param_def") VALUES
	('VER', 1, 'ver', '固件版本', 'Firmware version', '模块固件版本（只读）/ Firmware version (read only)', 'TcxTextEditProperties', NULL, ''),
	('MAC', 1, 'mac', 'MAC地址', 'MAC address', '模块的MAC地址（只读）/ MAC address of the module (read only)', 'TcxTextEditProperties', NULL, ''),
	('MID', 1, 'name', '模块名称', 'Module name', '搜索时显示的名称，最多20个字符 / Name shown by the search, up to 20 characters', 'TcxTextEditProperties', NULL, 'ZS-M200'),
	('USER', 1, 'user', '用户名', 'User name', '网页登录用户名 / Web login user name', 'TcxTextEditProperties', NULL, 'admin'),
	('USER', 2, 'password', '密码', 'Password', '网页登录密码 / Web login password', 'TcxTextEditProperties', NULL, 'admin'),
	('WEBPORT', 1, 'port', '网页端口', 'Web port', '内置网页服务器端口 1~65535 / Port of the built-in web server, 1 to 65535', 'TcxTextEditProperties', NULL, '80'),
	('PLANG', 1, 'lang', '网页语言', 'Web language', '内置网页的语言 / Language of the built-in web pages', 'TcxRadioGroupProperties', 'CN,EN', 'EN'),

	('WANN', 1, 'mode', '模式', 'Mode', 'STATIC：静态地址；DHCP：自动获取 / STATIC: fixed address; DHCP: obtained automatically', 'TcxRadioGroupProperties', 'STATIC,DHCP', 'DHCP'),
	('WANN', 2, 'address', 'IP地址', 'Address', '静态模式下的IP地址 / IP address in STATIC mode', 'TcxTextEditProperties', NULL, '192.168.0.7'),
	('WANN', 3, 'mask', '子网掩码', 'Mask', '静态模式下的子网掩码 / Subnet mask in STATIC mode', 'TcxTextEditProperties', NULL, '255.255.255.0'),
	('WANN', 4, 'gateway', '网关', 'Gateway', '静态模式下的网关 / Gateway in STATIC mode', 'TcxTextEditProperties', NULL, '192.168.0.1'),
	('DNS', 1, 'dns', 'DNS服务器', 'DNS server', '解析域名用的服务器地址 / Server used to resolve host names', 'TcxTextEditProperties', NULL, '192.168.0.1'),

	('LANN', 1, 'address', 'IP地址', 'Address', 'LAN口地址 / Address of the LAN port', 'TcxTextEditProperties', NULL, '192.168.1.1'),
	('LANN', 2, 'mask', '子网掩码', 'Mask', 'LAN口子网掩码 / Subnet mask of the LAN port', 'TcxTextEditProperties', NULL, '255.255.255.0'),
	('DHCPS', 1, 'status', 'DHCP服务', 'DHCP server', 'LAN口是否分配地址 / Whether the LAN port hands out addresses', 'TcxRadioGroupProperties', 'ON,OFF', 'ON'),

	('UART', 1, 'baud', '波特率', 'Baud rate', '串口波特率，可输入列表外的值 / Baud rate; values outside the list may be typed', 'TcxComboBoxProperties', '1200,2400,4800,9600,19200,38400,57600,115200,230400,460800,921600', '115200'),
	('UART', 2, 'data', '数据位', 'Data bits', '每个字符的数据位 / Data bits per character', 'TcxComboBoxProperties', '5,6,7,8', '8'),
	('UART', 3, 'parity', '校验位', 'Parity', '校验方式 / Parity', 'TcxComboBoxProperties', 'NONE,ODD,EVEN,MARK,SPACE', 'NONE'),
	('UART', 4, 'stop', '停止位', 'Stop bits', '停止位 / Stop bits', 'TcxRadioGroupProperties', '1,2', '1'),
	('UART', 5, 'flow', '流控', 'Flow control', 'NFC：无流控；FC：硬件流控；485：RS485收发控制 / NFC: none; FC: hardware; 485: RS485 direction control', 'TcxComboBoxProperties', 'NFC,FC,485', 'NFC'),
	('UARTFT', 1, 'time', '打包时间(ms)', 'Packing time (ms)', '串口空闲多久后把数据发往网络，0为自动 / Idle time after which serial data goes out, 0 automatic', 'TcxTextEditProperties', NULL, '50'),
	('UARTFL', 1, 'length', '打包长度(字节)', 'Packing length (bytes)', '收满多少字节立即发往网络 / Bytes after which data goes out at once', 'TcxTextEditProperties', NULL, '1024'),
	('UARTCLBUF', 1, 'status', '连接前清缓存', 'Clear before connect', '连接建立前丢弃串口缓存的数据 / Drop buffered serial data before a connection is made', 'TcxRadioGroupProperties', 'ON,OFF', 'OFF'),
	('RFCEN', 1, 'status', 'RFC2217', 'RFC2217', '通过网络修改串口参数 / Let the network side change the serial settings', 'TcxRadioGroupProperties', 'ON,OFF', 'OFF'),

	('SOCKA', 1, 'protocol', '工作模式', 'Protocol', 'TCPS：TCP服务器；TCPC：TCP客户端；UDPS/UDPC：UDP服务器/客户端；HTPC：HTTP客户端 / TCP or UDP server or client, HTTP client', 'TcxComboBoxProperties', 'TCPS,TCPC,UDPS,UDPC,HTPC', 'TCPS'),
	('SOCKA', 2, 'server', '远程地址', 'Remote address', '客户端模式下连接的地址或域名 / Address or host name a client connects to', 'TcxTextEditProperties', NULL, '192.168.0.201'),
	('SOCKA', 3, 'port', '远程端口', 'Remote port', '客户端连接的端口，服务器模式下为监听端口 / Port a client connects to; the listening port of a server', 'TcxTextEditProperties', NULL, '8234'),
	('SOCKPORTA', 1, 'port', '本地端口', 'Local port', '客户端本地端口，0为随机 / Local port of a client, 0 random', 'TcxTextEditProperties', NULL, '0'),
	('SOCKLKA', 1, 'status', '连接状态', 'Link status', '只读 / Read only', 'TcxTextEditProperties', NULL, 'DISCONNECTED'),
	('MAXSK', 1, 'count', '最大连接数', 'Max clients', 'TCP服务器模式下可同时连接的客户端数 / Clients a TCP server accepts at once', 'TcxComboBoxProperties', '1,2,3,4,5,6,7,8', '4'),
	('TCPTO', 1, 'time', '无数据超时(s)', 'No-data timeout (s)', '连接上多久无数据则断开重连，0为不检测 / Seconds without data before reconnecting, 0 off', 'TcxTextEditProperties', NULL, '300'),

	('REGEN', 1, 'type', '注册包类型', 'Registry type', 'OFF：不发送；MAC：发送MAC；USER：发送自定义内容 / OFF: none; MAC: the MAC; USER: the text below', 'TcxComboBoxProperties', 'OFF,MAC,USER', 'OFF'),
	('REGEN', 2, 'when', '发送方式', 'Sent', 'LINK：连接时发送一次；DATA：每包数据前 / LINK: once on connect; DATA: before every packet', 'TcxRadioGroupProperties', 'LINK,DATA', 'LINK'),
	('REGUSR', 1, 'data', '自定义注册包', 'Registry text', '最多40个ASCII字符 / Up to 40 ASCII characters', 'TcxTextEditProperties', NULL, 'ZS-M200'),
	('HEART', 1, 'mode', '心跳包', 'Heartbeat', 'OFF：关闭；NET：发往网络；UART：发往串口 / OFF, to the network (NET) or to the serial port (UART)', 'TcxComboBoxProperties', 'OFF,NET,UART', 'OFF'),
	('HEART', 2, 'time', '间隔(s)', 'Interval (s)', '心跳间隔 1~65535 秒 / Seconds between heartbeats, 1 to 65535', 'TcxTextEditProperties', NULL, '30'),
	('HEART', 3, 'data', '心跳内容', 'Heartbeat text', '最多40个ASCII字符 / Up to 40 ASCII characters', 'TcxTextEditProperties', NULL, 'heart'),

	('SOCKBEN', 1, 'status', '启用通道B', 'Socket B on', '是否启用第二路连接 / Whether the second connection is used', 'TcxRadioGroupProperties', 'ON,OFF', 'OFF'),
	('SOCKB', 1, 'protocol', '工作模式', 'Protocol', 'TCPC：TCP客户端；UDPC：UDP客户端 / TCP or UDP client', 'TcxComboBoxProperties', 'TCPC,UDPC', 'TCPC'),
	('SOCKB', 2, 'server', '远程地址', 'Remote address', '连接的地址或域名 / Address or host name to connect to', 'TcxTextEditProperties', NULL, '192.168.0.202'),
	('SOCKB', 3, 'port', '远程端口', 'Remote port', '连接的端口 / Port to connect to', 'TcxTextEditProperties', NULL, '8235'),
	('SOCKPORTB', 1, 'port', '本地端口', 'Local port', '本地端口，0为随机 / Local port, 0 random', 'TcxTextEditProperties', NULL, '0'),
	('SOCKLKB', 1, 'status', '连接状态', 'Link status', '只读 / Read only', 'TcxTextEditProperties', NULL, 'DISCONNECTED'),

	('CANBAUD', 1, 'bitrate', '波特率(bit/s)', 'Bit rate (bit/s)', 'CAN总线速率 / CAN bus bit rate', 'TcxComboBoxProperties', '10000,20000,50000,100000,125000,250000,500000,800000,1000000', '250000'),
	('CANMODE', 1, 'mode', '工作模式', 'Mode', 'NORMAL：收发；LISTEN：只听不应答 / NORMAL: send and receive; LISTEN: receive only, no acknowledge', 'TcxRadioGroupProperties', 'NORMAL,LISTEN', 'NORMAL'),
	('CANTM', 1, 'mode', '转换方式', 'Conversion', 'TRANSP：透明；TRANSPID：透明带标识；FORMAT：固定格式；MODBUS：Modbus / transparent, transparent with ID, fixed format, Modbus', 'TcxComboBoxProperties', 'TRANSP,TRANSPID,FORMAT,MODBUS', 'FORMAT'),
	('CANTM', 2, 'frame', '帧类型', 'Frame type', 'STD：标准帧(11位)；EXT：扩展帧(29位) / STD: 11-bit ID; EXT: 29-bit ID', 'TcxRadioGroupProperties', 'STD,EXT', 'EXT'),
	('CANTM', 3, 'id', '发送帧ID(hex)', 'Frame ID (hex)', '透明方式下发送用的帧ID / ID of frames sent in transparent mode', 'TcxTextEditProperties', NULL, '00000001'),
	('CANFLT', 1, 'status', '接收过滤', 'Receive filter', '是否只接收匹配的帧 / Receive only matching frames', 'TcxRadioGroupProperties', 'ON,OFF', 'OFF'),
	('CANFLT', 2, 'id', '过滤ID(hex)', 'Filter ID (hex)', '与屏蔽码一起决定接收的帧 / With the mask, selects the frames received', 'TcxTextEditProperties', NULL, '00000000'),
	('CANFLT', 3, 'mask', '屏蔽码(hex)', 'Filter mask (hex)', '为1的位参与比较 / Bits set to 1 are compared', 'TcxTextEditProperties', NULL, '00000000'),
	('CANRES', 1, 'status', '终端电阻', 'Terminal resistor', '内置120欧终端电阻 / Built-in 120 ohm termination', 'TcxRadioGroupProperties', 'ON,OFF', 'ON'),

	('RSTIM', 1, 'time', '无数据重启(s)', 'Restart without data (s)', '多久无网络数据则重启，0为不重启 / Seconds without network data before a restart, 0 never', 'TcxTextEditProperties', NULL, '3600'),
	('MODTCP', 1, 'status', 'Modbus TCP转RTU', 'Modbus TCP to RTU', '网络侧Modbus TCP转换为串口侧Modbus RTU / Converts Modbus TCP on the network to Modbus RTU on the serial port', 'TcxRadioGroupProperties', 'ON,OFF', 'OFF');

-- Ready-made actions. An empty pfm_content sends "AT+" + name + CR; [0d] and
-- [0a] stand for CR and LF.
INSERT INTO "perform" ("pfm_name", "pfm_caption", "pfm_caption_en", "pfm_bolda", "pfm_content", "pfm_order") VALUES
	('VER',   '查询版本',     'Version',          0, '',                     1),
	('Z',     '重启模块',     'Restart',          1, 'AT+Z[0d][0a]',         2),
	('RELD',  '恢复出厂设置', 'Restore defaults', 1, 'AT+RELD[0d][0a]',      3),
	('CFGTF', '保存为默认',   'Save as defaults', 0, 'AT+CFGTF[0d][0a]',     4),
	('ENTM',  '退出命令模式', 'Leave command mode', 0, 'AT+ENTM[0d][0a]',    5);

COMMIT;
